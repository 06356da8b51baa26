// SPDX-License-Identifier: Apache-2.0
#include "main_window.h"
#include "main_window_layout.h"
#include "preview_view.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>

MainWindowGeometry MainWindowGeometry::design()
{
    MainWindowGeometry g;
    g.fileFrame = {120, 0, 4695, 4335};
    g.sliderFrame = {4920, 0, 4455, 4335};
    g.processFrame = {120, 4440, 9255, 1695};
    g.imageList = {240, 240, 4215, 3135};
    g.addButton = {3240, 3600, 1215, 495};
    g.removeButton = {1920, 3600, 1215, 495};
    g.outputBox = {120, 240, 7695, 975};
    g.progressBar = {120, 1320, 7695, 255};
    g.progressLabel = {7920, 1320, 1215, 255};
    g.startButton = {7920, 240, 1215, 375};
    g.stopButton = {7920, 720, 1215, 375};
    g.listColumnWidth = g.imageList.width;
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
    TwipRect& f3 = l.processFrame;
    if (!(size(f3.height, H / 3) && pos(f3.top, H - f3.height - g) && pos(f3.left, g) &&
          size(f3.width, W - 2 * g) && pos(l.progressBar.left, g) &&
          size(l.progressBar.width, f3.width - 3 * g - l.startButton.width) &&
          pos(l.progressBar.top, f3.height - g - l.progressBar.height) && pos(l.outputBox.left, g) && pos(l.outputBox.top, t) &&
          size(l.outputBox.height, f3.height - g - l.progressBar.height - g - t) &&
          size(l.outputBox.width, f3.width - 3 * g - l.startButton.width) &&
          pos(l.startButton.left, f3.width - g - l.startButton.width) && pos(l.startButton.top, t) &&
          pos(l.stopButton.left, l.startButton.left) && pos(l.stopButton.top, l.startButton.top + l.startButton.height + g) &&
          pos(l.progressLabel.left, l.startButton.left) && pos(l.progressLabel.top, l.progressBar.top)))
        return step;

    // Left frame and its contents.
    TwipRect& f1 = l.fileFrame;
    if (!(pos(f1.top, 0) && pos(f1.left, g) && size(f1.width, (W - 4 * g) / 2) && size(f1.height, f3.top - g) &&
          pos(l.addButton.left, f1.width - g - l.addButton.width) && pos(l.addButton.top, f1.height - g - l.addButton.height) &&
          pos(l.removeButton.left, l.addButton.left - g - l.removeButton.width) && pos(l.removeButton.top, l.addButton.top) &&
          pos(l.imageList.top, t) && size(l.imageList.height, l.addButton.top - g - t) && pos(l.imageList.left, g) &&
          size(l.imageList.width, f1.width - 2 * g) && size(l.listColumnWidth, l.imageList.width)))
        return step;

    // Right frame: only the frame moves; its contents keep their places.
    TwipRect& f2 = l.sliderFrame;
    pos(f2.top, f1.top);
    pos(f2.left, f1.left + f1.width + 2 * g);
    size(f2.width, f1.width);
    size(f2.height, f1.height);
    return step;
}

PreviewPlace placePreview(double W, double H, double minimumFramesWidth, double g)
{
    PreviewPlace place;
    place.framesWidth = std::clamp(W - kPreviewMinimumWidth - g, minimumFramesWidth,
                                   std::max(minimumFramesWidth, kFramesDesignWidth));
    place.previewFrame = {place.framesWidth, 0, std::max(0.0, W - place.framesWidth - g), std::max(0.0, H - g)};
    return place;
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

namespace {

// A control of the slider frame keeps its size in pixels wherever the rows
// spread to: its place and its size are rounded each on their own.
QRect fixedSizeRect(const TwipRect& r, double sx, double sy)
{
    return QRect(static_cast<int>(std::lround(r.left * sx)), static_cast<int>(std::lround(r.top * sy)),
                 static_cast<int>(std::lround(r.width * sx)), static_cast<int>(std::lround(r.height * sy)));
}

}  // namespace

void MainWindow::placeInFrame(QWidget* widget, double left, double top, double width, double height, Anchor anchor)
{
    m_fixedPlaces.append({widget, {left, top, width, height}, anchor});
    widget->setGeometry(fixedSizeRect(placeInSliderFrame(m_fixedPlaces.last()), pixelsPerTwipX(), pixelsPerTwipY()));
}

TwipRect MainWindow::placeInSliderFrame(const FixedPlace& fixed) const
{
    const MainWindowGeometry design = MainWindowGeometry::design();
    const double extraWidth = std::max(0.0, m_geometry.sliderFrame.width - design.sliderFrame.width);
    const double spread = std::max(1.0, m_geometry.sliderFrame.height / design.sliderFrame.height);
    TwipRect r = fixed.place;
    r.top *= spread;
    switch (fixed.anchor) {
    case Anchor::Left: break;
    case Anchor::Right: r.left += extraWidth; break;
    case Anchor::Stretch: r.width += extraWidth; break;
    case Anchor::Centre: r.left += extraWidth / 2; break;
    }
    return r;
}

void MainWindow::placeFixedControls()
{
    for (const FixedPlace& fixed : m_fixedPlaces)
        fixed.widget->setGeometry(fixedSizeRect(placeInSliderFrame(fixed), pixelsPerTwipX(), pixelsPerTwipY()));
}

void MainWindow::applyGeometry()
{
    fileFrame->setGeometry(twipsToPixels(m_geometry.fileFrame));
    sliderFrame->setGeometry(twipsToPixels(m_geometry.sliderFrame));
    processFrame->setGeometry(twipsToPixels(m_geometry.processFrame));
    imageList->setGeometry(twipsToPixels(m_geometry.imageList));
    addButton->setGeometry(twipsToPixels(m_geometry.addButton));
    removeButton->setGeometry(twipsToPixels(m_geometry.removeButton));
    outputBox->setGeometry(twipsToPixels(m_geometry.outputBox));
    progressBar->setGeometry(twipsToPixels(m_geometry.progressBar));
    // The label sits on the progress bar's line and may use the room up to
    // the Stop button, where a long end ("Finished (2 of 30 failed)") wraps.
    TwipRect label = m_geometry.progressLabel;
    const double roomAbove = label.top - (m_geometry.stopButton.top + m_geometry.stopButton.height + m_spacing);
    if (roomAbove > 0) {
        label.top -= roomAbove;
        label.height += roomAbove;
    }
    progressLabel->setGeometry(twipsToPixels(label));
    startButton->setGeometry(twipsToPixels(m_geometry.startButton));
    stopButton->setGeometry(twipsToPixels(m_geometry.stopButton));
}

void MainWindow::repositionElements()
{
    const QSize client = centralWidget()->size();
    const double width = client.width() / pixelsPerTwipX();
    const double height = client.height() / pixelsPerTwipY();
    if (m_previewShown) {
        const PreviewPlace place = placePreview(width, height, kMinimumClientWidth, m_spacing);
        fitMainWindowGeometry(m_geometry, place.framesWidth, height, m_spacing, m_innerTop);
        const TwipRect& frame = place.previewFrame;
        previewFrame->setGeometry(twipsToPixels(frame));
        m_previewView->setGeometry(twipsToPixels({double(m_spacing), double(m_innerTop), std::max(0.0, frame.width - 2 * m_spacing),
                                                std::max(0.0, frame.height - m_innerTop - m_spacing)}));
    } else {
        fitMainWindowGeometry(m_geometry, width, height, m_spacing, m_innerTop);
    }
    applyGeometry();
    placeFixedControls();
}
