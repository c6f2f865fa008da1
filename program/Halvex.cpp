// Halvex: the program's start-up.

#include "forms/About.h"
#include "forms/Unit1.h"
#include "platform/application.h"

#include <cstdio>

int main(int argc, char *argv[])
{
    // Qt aborts when it finds no display; say what is missing instead.
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("halvex: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start Halvex from a graphical session, or name a Qt platform in QT_QPA_PLATFORM.\n",
                   stderr);
        return 2;
    }
    TApplication application(argc, argv);

    Application->Initialize();
    Application->SetTitle(QStringLiteral("Halvex"));
    Application->CreateForm(Form1);
    Application->CreateForm(frmAbout);
    Application->Run();
    return 0;
}
