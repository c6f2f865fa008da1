<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>EditCaptions</name>
    <message>
        <source>U&amp;ndo</source>
        <translation>&amp;Rückgängig</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>Wieder&amp;herstellen</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Einfügen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Alles aus&amp;wählen</translation>
    </message>
</context>
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigung</translation>
    </message>
</context>
<context>
    <name>MirrorLosses</name>
    <message>
        <source>%1 &quot;%2&quot; (right single quotation mark): each becomes a line break</source>
        <translation>%1 „%2“ (schließendes einfaches Anführungszeichen): jedes wird zum Zeilenumbruch</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (bullet): each becomes a line break</source>
        <translation>%1 „%2“ (Aufzählungszeichen): jedes wird zum Zeilenumbruch</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (Y with diaeresis): each is removed</source>
        <translation>%1 „%2“ (Y mit Trema): jedes wird entfernt</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Ein unbekannter Fehler ist aufgetreten.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Encode Method 1</source>
        <translation>Mit Methode 1 &amp;kodieren</translation>
    </message>
    <message>
        <source>&amp;Decode Method 1</source>
        <translation>Mit Methode 1 &amp;dekodieren</translation>
    </message>
    <message>
        <source>Encode/Decode Method 2</source>
        <translation>Mit &amp;Methode 2 kodieren/dekodieren</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>&amp;Ausschneiden</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Einfügen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Alles aus&amp;wählen</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber Halvex</translation>
    </message>
    <message>
        <source>1 character</source>
        <translation>1 Zeichen</translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation>%1 Zeichen</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Öffnen...</translation>
    </message>
    <message>
        <source>Halvex Files (*.hvx)</source>
        <translation>Halvex-Dateien (*.hvx)</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Alle Dateien</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Speichern...</translation>
    </message>
    <message>
        <source>Halvex files (*.hvx)</source>
        <translation>Halvex-Dateien (*.hvx)</translation>
    </message>
    <message>
        <source>The text cannot be encoded: the character %1 at line %2, column %3 has no Windows-1252 code. Nothing was changed.</source>
        <translation>Der Text kann nicht kodiert werden: Das Zeichen %1 in Zeile %2, Spalte %3 hat keinen Code in Windows-1252. Es wurde nichts geändert.</translation>
    </message>
    <message>
        <source>The text holds %1 that Method 2 cannot restore:
%2

Applying Method 2 again will not bring them back. Apply Method 2 anyway?</source>
        <translation>Methode 2 kann im Text %1 nicht wiederherstellen:
%2

Ein erneutes Anwenden von Methode 2 macht das nicht rückgängig. Methode 2 trotzdem anwenden?</translation>
    </message>
    <message>
        <source>Error saving file!</source>
        <translation>Fehler beim Speichern der Datei!</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Fehler!</translation>
    </message>
    <message>
        <source>Error opening file!</source>
        <translation>Fehler beim Öffnen der Datei!</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About...</source>
        <translation>Über Halvex</translation>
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
        <translation>Ausführen fehlgeschlagen!</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
</TS>
