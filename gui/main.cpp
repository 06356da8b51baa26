// SPDX-License-Identifier: Apache-2.0
// tinctora-gui: the front end's main window.
#include "app_icon.h"
#include "main_window.h"
#include "settings.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TinctoraGui"));
    QApplication::setApplicationVersion(QStringLiteral(TINCTORA_GUI_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tinctora-gui"));
    QApplication::setWindowIcon(tinctoraIcon());
    // The window's exit procedure decides when the program ends, so that a
    // file being converted can finish after the window has gone.
    QApplication::setQuitOnLastWindowClosed(false);

    // Its INI file is read by the window, and written when it exits.
    Settings settings;
    MainWindow window(settings);
    // Pictures named on the command line are listed, the first one selected.
    window.addImagePaths(QApplication::arguments().mid(1));
    window.show();
    return QApplication::exec();
}
