// Halvex: the program's start-up.

#include "forms/About.h"
#include "forms/Unit1.h"
#include "platform/application.h"
#include "platform/handler.h"
#include "program/commandline.h"

#include <QFile>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    // The arguments are read before Qt sees them, so that --help and
    // --version need no display.
    const halvex::CommandLine command = halvex::parseCommandLine(argc, argv);
    switch (command.action) {
    case halvex::CommandLine::Action::Help:
        std::fputs(halvex::helpText().c_str(), stdout);
        return 0;
    case halvex::CommandLine::Action::Version:
        std::fputs(halvex::versionText().c_str(), stdout);
        return 0;
    case halvex::CommandLine::Action::Usage:
        std::fprintf(stderr, "halvex: %s\n%s", command.error.c_str(), halvex::usageLine().c_str());
        return 2;
    case halvex::CommandLine::Action::Run:
        break;
    }

    // Qt aborts when it finds no display; say what is missing instead.
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("halvex: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Start Halvex from a graphical session, or name a Qt platform in QT_QPA_PLATFORM.\n",
                   stderr);
        return 2;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral(HALVEX_APP_ID));
    TApplication application(argc, argv);

    Application->Initialize();
    Application->LoadTranslations();
    Application->SetTitle(QStringLiteral("Halvex"));
    Application->CreateForm(Form1);
    Application->CreateForm(frmAbout);
    // A file named on the command line opens once the message loop runs,
    // over the shown window, as if Open had chosen it.
    if (!command.file.empty()) {
        const QString fileName = QFile::decodeName(command.file.c_str());
        QTimer::singleShot(0, Form1, [fileName] { CallHandler([&] { Form1->OpenFile(fileName); }); });
    }
    Application->Run();
    return 0;
}
