// tinctora-gui: the front end's main window.
#include "appIcon.h"
#include "form1.h"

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

    form1 window;
    window.show();
    return QApplication::exec();
}
