// SPDX-License-Identifier: Apache-2.0
// Saves a picture of the whole X screen (the DISPLAY it is started on) as PNG:
//   screen_grab OUTPUT.png [DELAY_MS]
// Used by scripts/screenshot-gui.sh to look at the front end under Xvfb.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screen_grab OUTPUT.png [DELAY_MS]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QThread::msleep(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 0);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screen_grab: could not grab or save the screen\n");
        return 1;
    }
    return 0;
}
