#include "main_window.h"
#include "main_window_layout.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <cmath>

MainWindowGeometry MainWindowGeometry::design()
{
    MainWindowGeometry g;
    g.Frame1 = {120, 0, 4695, 4335};
    g.Frame2 = {4920, 0, 4455, 4335};
    g.Frame3 = {120, 4440, 9255, 1695};
    g.ListView1 = {240, 240, 4215, 3135};
    g.cmdAdd = {3240, 3600, 1215, 495};
    g.cmdRemove = {1920, 3600, 1215, 495};
    g.Text1 = {120, 240, 7695, 975};
    g.progBar = {120, 1320, 7695, 255};
    g.lblProgress = {7920, 1320, 1215, 255};
    g.cmdStart = {7920, 240, 1215, 375};
    g.cmdStop = {7920, 720, 1215, 375};
    g.listColumnWidth = g.ListView1.width;
    return g;
}

int fitMainWindowGeometry(MainWindowGeometry& l, double W, double H, double g, double t)
{
    int step = 0;
    // Each step either sets a position, or a size that must not be negative.
    auto pos = [&step](double& field, double value) {
        field = value;
        ++step;
        return true;
    };
    auto size = [&step](double& field, double value) {
        if (value < 0)
            return false;
        field = value;
        ++step;
        return true;
    };

    // Bottom frame and its contents.
    TwipRect& f3 = l.Frame3;
    if (!(size(f3.height, H / 4) && pos(f3.top, H - f3.height - g) && pos(f3.left, g) &&
          size(f3.width, W - 2 * g) && pos(l.progBar.left, g) &&
          size(l.progBar.width, f3.width - 3 * g - l.cmdStart.width) &&
          pos(l.progBar.top, f3.height - g - l.progBar.height) && pos(l.Text1.left, g) && pos(l.Text1.top, t) &&
          size(l.Text1.height, f3.height - g - l.progBar.height - g - t) &&
          size(l.Text1.width, f3.width - 3 * g - l.cmdStart.width) &&
          pos(l.cmdStart.left, f3.width - g - l.cmdStart.width) && pos(l.cmdStart.top, t) &&
          pos(l.cmdStop.left, l.cmdStart.left) && pos(l.cmdStop.top, l.cmdStart.top + l.cmdStart.height + g) &&
          pos(l.lblProgress.left, l.cmdStart.left) && pos(l.lblProgress.top, l.progBar.top)))
        return step;

    // Left frame and its contents.
    TwipRect& f1 = l.Frame1;
    if (!(pos(f1.top, 0) && pos(f1.left, g) && size(f1.width, (W - 4 * g) / 2) && size(f1.height, f3.top - g) &&
          pos(l.cmdAdd.left, f1.width - g - l.cmdAdd.width) && pos(l.cmdAdd.top, f1.height - g - l.cmdAdd.height) &&
          pos(l.cmdRemove.left, l.cmdAdd.left - g - l.cmdRemove.width) && pos(l.cmdRemove.top, l.cmdAdd.top) &&
          pos(l.ListView1.top, t) && size(l.ListView1.height, l.cmdAdd.top - g - t) && pos(l.ListView1.left, g) &&
          size(l.ListView1.width, f1.width - 2 * g) && size(l.listColumnWidth, l.ListView1.width)))
        return step;

    // Right frame: only the frame moves; its contents keep their places.
    TwipRect& f2 = l.Frame2;
    pos(f2.top, f1.top);
    pos(f2.left, f1.left + f1.width + 2 * g);
    size(f2.width, f1.width);
    size(f2.height, f1.height);
    return step;
}

double MainWindow::pixelsPerTwipX() const { return logicalDpiX() / 1440.0 * m_layoutScale; }
double MainWindow::pixelsPerTwipY() const { return logicalDpiY() / 1440.0 * m_layoutScale; }

QRect MainWindow::twipsToPixels(const TwipRect& r) const { return twipsToPixels(r, pixelsPerTwipX(), pixelsPerTwipY()); }

QRect MainWindow::twipsToPixels(const TwipRect& r, double sx, double sy)
{
    // Edges are rounded, not sizes, so that neighbours stay exactly g apart.
    const int x0 = static_cast<int>(std::lround(r.left * sx));
    const int y0 = static_cast<int>(std::lround(r.top * sy));
    const int x1 = static_cast<int>(std::lround((r.left + r.width) * sx));
    const int y1 = static_cast<int>(std::lround((r.top + r.height) * sy));
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

void MainWindow::placeInFrame(QWidget* widget, double left, double top, double width, double height)
{
    m_fixedPlaces.append({widget, {left, top, width, height}});
    widget->setGeometry(twipsToPixels(m_fixedPlaces.last().place));
}

void MainWindow::placeFixedControls()
{
    for (const FixedPlace& fixed : m_fixedPlaces)
        fixed.widget->setGeometry(twipsToPixels(fixed.place));
}

void MainWindow::applyGeometry()
{
    Frame1->setGeometry(twipsToPixels(m_geometry.Frame1));
    Frame2->setGeometry(twipsToPixels(m_geometry.Frame2));
    Frame3->setGeometry(twipsToPixels(m_geometry.Frame3));
    ListView1->setGeometry(twipsToPixels(m_geometry.ListView1));
    cmdAddRemove[0]->setGeometry(twipsToPixels(m_geometry.cmdAdd));
    cmdAddRemove[1]->setGeometry(twipsToPixels(m_geometry.cmdRemove));
    Text1->setGeometry(twipsToPixels(m_geometry.Text1));
    progBar->setGeometry(twipsToPixels(m_geometry.progBar));
    lblProgress->setGeometry(twipsToPixels(m_geometry.lblProgress));
    cmdStart[0]->setGeometry(twipsToPixels(m_geometry.cmdStart));
    cmdStart[1]->setGeometry(twipsToPixels(m_geometry.cmdStop));
}

void MainWindow::repositionElements()
{
    const QSize client = centralWidget()->size();
    fitMainWindowGeometry(m_geometry, client.width() / pixelsPerTwipX(), client.height() / pixelsPerTwipY(), spacing,
                     innerTop);
    applyGeometry();
}
