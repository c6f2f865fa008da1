<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>EditCaptions</name>
    <message>
        <source>U&amp;ndo</source>
        <translation>&amp;Deshacer</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Rehacer</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>Cor&amp;tar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Seleccionar t&amp;odo</translation>
    </message>
</context>
<context>
    <name>MessageDlg</name>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirmación</translation>
    </message>
</context>
<context>
    <name>MirrorLosses</name>
    <message>
        <source>%1 &quot;%2&quot; (right single quotation mark): each becomes a line break</source>
        <translation>%1 «%2» (comilla simple de cierre): cada aparición se convierte en un salto de línea</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (bullet): each becomes a line break</source>
        <translation>%1 «%2» (viñeta): cada aparición se convierte en un salto de línea</translation>
    </message>
    <message>
        <source>%1 &quot;%2&quot; (Y with diaeresis): each is removed</source>
        <translation>%1 «%2» (Y con diéresis): cada aparición se elimina</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>An unknown error occurred.</source>
        <translation>Se ha producido un error desconocido.</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>Progress</source>
        <translation>Progreso</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Editar</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;yuda</translation>
    </message>
    <message>
        <source>&amp;Encode Method 1</source>
        <translation>&amp;Codificar con el método 1</translation>
    </message>
    <message>
        <source>&amp;Decode Method 1</source>
        <translation>&amp;Descodificar con el método 1</translation>
    </message>
    <message>
        <source>Encode/Decode Method 2</source>
        <translation>Codificar/descodificar con el &amp;método 2</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Guardar</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Abrir</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>C&amp;ut</source>
        <translation>Cor&amp;tar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Seleccionar t&amp;odo</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Borrar</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;Acerca de Halvex</translation>
    </message>
    <message>
        <source>1 character</source>
        <translation>1 carácter</translation>
    </message>
    <message>
        <source>%1 characters</source>
        <translation>%1 caracteres</translation>
    </message>
    <message>
        <source>Open...</source>
        <translation>Abrir...</translation>
    </message>
    <message>
        <source>Halvex Files (*.hvx)</source>
        <translation>Archivos de Halvex (*.hvx)</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>Todos los archivos</translation>
    </message>
    <message>
        <source>Save...</source>
        <translation>Guardar...</translation>
    </message>
    <message>
        <source>Halvex files (*.hvx)</source>
        <translation>Archivos de Halvex (*.hvx)</translation>
    </message>
    <message>
        <source>The text cannot be encoded: the character %1 at line %2, column %3 has no Windows-1252 code. Nothing was changed.</source>
        <translation>No se puede codificar el texto: el carácter %1 de la línea %2, columna %3 no tiene código en Windows-1252. No se ha cambiado nada.</translation>
    </message>
    <message>
        <source>The text holds %1 that Method 2 cannot restore:
%2

Applying Method 2 again will not bring them back. Apply Method 2 anyway?</source>
        <translation>El texto contiene %1 que el método 2 no puede restaurar:
%2

Volver a aplicar el método 2 no lo remediará. ¿Aplicar el método 2 de todos modos?</translation>
    </message>
    <message>
        <source>Error saving file!</source>
        <translation>¡Error al guardar el archivo!</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>¡Error!</translation>
    </message>
    <message>
        <source>Error opening file!</source>
        <translation>¡Error al abrir el archivo!</translation>
    </message>
</context>
<context>
    <name>TfrmAbout</name>
    <message>
        <source>About...</source>
        <translation>Acerca de Halvex</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Failed to execute!</source>
        <translation>¡Error al ejecutar!</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Versión %1</translation>
    </message>
</context>
</TS>
