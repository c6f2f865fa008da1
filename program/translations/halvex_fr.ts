<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>EditCaptions</name>
    <message>
        <source>U&amp;ndo</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Rétablir</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>Co&amp;uper</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>C&amp;oller</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Supprimer</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Tout sélectionner</translation>
    </message>
</context>
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Avertissement</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmation</translation>
    </message>
</context>
<context>
    <name>MirrorLosses</name>
    <message>
        <source>%1 &quot;%2&quot; (right single quotation mark): each becomes a line break</source>
        <translation>%1 «&#xa0;%2&#xa0;» (apostrophe typographique)&#xa0;: chaque occurrence devient un saut de ligne</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (bullet): each becomes a line break</source>
        <translation>%1 «&#xa0;%2&#xa0;» (puce)&#xa0;: chaque occurrence devient un saut de ligne</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (Y with diaeresis): each is removed</source>
        <translation>%1 «&#xa0;%2&#xa0;» (Y tréma)&#xa0;: chaque occurrence est supprimée</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Une erreur inconnue s’est produite.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>É&amp;dition</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;Encode Method 1</source>
        <translation>E&amp;ncoder avec la méthode 1</translation>
    </message>
    <message>
        <source>&amp;Decode Method 1</source>
        <translation>&amp;Décoder avec la méthode 1</translation>
    </message>
    <message>
        <source>Encode/Decode Method 2</source>
        <translation>Encoder/décoder avec la &amp;méthode 2</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Enregistrer</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Ouvrir</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>Co&amp;uper</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>C&amp;oller</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Tout sélectionner</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Effacer</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>À &amp;propos de Halvex</translation>
    </message>
    <message>
        <source>1 character</source>
        <translation>1 caractère</translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation>%1 caractères</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Ouvrir...</translation>
    </message>
    <message>
        <source>Halvex Files (*.hvx)</source>
        <translation>Fichiers Halvex (*.hvx)</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Tous les fichiers</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Enregistrer...</translation>
    </message>
    <message>
        <source>Halvex files (*.hvx)</source>
        <translation>Fichiers Halvex (*.hvx)</translation>
    </message>
    <message>
        <source>The text cannot be encoded: the character %1 at line %2, column %3 has no Windows-1252 code. Nothing was changed.</source>
        <translation>Le texte ne peut pas être encodé&#xa0;: le caractère %1 à la ligne %2, colonne %3 n’a pas de code dans Windows-1252. Rien n’a été modifié.</translation>
    </message>
    <message>
        <source>The text holds %1 that Method 2 cannot restore:
%2

Applying Method 2 again will not bring them back. Apply Method 2 anyway?</source>
        <translation>Le texte contient %1 que la méthode 2 ne peut pas restaurer&#xa0;:
%2

Cette perte est définitive, même en appliquant de nouveau la méthode 2. Appliquer quand même la méthode 2&#xa0;?</translation>
    </message>
    <message>
        <source>Error saving file!</source>
        <translation>Erreur lors de l’enregistrement du fichier&#xa0;!</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Erreur&#xa0;!</translation>
    </message>
    <message>
        <source>Error opening file!</source>
        <translation>Erreur lors de l’ouverture du fichier&#xa0;!</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About...</source>
        <translation>À propos de Halvex</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Failed to execute!</source>
        <translation>Échec de l’exécution&#xa0;!</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
</TS>
