// SPDX-License-Identifier: Apache-2.0
// How the main window's frames share the client area: the three steps in a
// grid on the left, the preview beside them in a splitter that gives it the
// room the steps do not need.
#include "main_window.h"
#include "main_window_layout.h"
#include "preview_view.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>

#include <algorithm>

MainWindowSpacing mainWindowSpacing(const QWidget& window)
{
    // The design's margin was 100 twips beside an 8-point text, close to half
    // a text line; the preview's default room 9000 twips, about 45 lines.
    const int line = window.fontMetrics().height();
    MainWindowSpacing spacing;
    spacing.margin = std::max(4, (line + 1) / 2);
    spacing.gap = 2 * spacing.margin;
    spacing.previewWidth = 45 * line;
    spacing.previewMinimumWidth = 15 * line;
    return spacing;
}

void setFrameLook(QGroupBox& frame, bool stepFrame)
{
    frame.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 0.6em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0 2px; color: %1; }").arg(stepFrame ? QStringLiteral("red") : QStringLiteral("palette(window-text)")));
}

void MainWindow::layOutClient()
{
    const MainWindowSpacing spacing = mainWindowSpacing(*this);

    // The two upper frames share the width equally, whatever their contents
    // ask for, as the design has them.
    const int upperWidth = std::max(fileFrame->minimumSizeHint().width(), sliderFrame->minimumSizeHint().width());
    fileFrame->setMinimumWidth(upperWidth);
    sliderFrame->setMinimumWidth(upperWidth);

    m_stepsPanel = new QWidget;
    m_stepsPanel->setObjectName(QStringLiteral("stepsPanel"));
    auto* steps = new QGridLayout(m_stepsPanel);
    steps->setContentsMargins(spacing.margin, 0, 0, 0);
    steps->setHorizontalSpacing(spacing.gap);
    steps->setVerticalSpacing(spacing.margin);
    steps->addWidget(fileFrame, 0, 0);
    steps->addWidget(sliderFrame, 0, 1);
    steps->addWidget(processFrame, 1, 0, 1, 2);
    steps->setColumnStretch(0, 1);
    steps->setColumnStretch(1, 1);
    steps->setRowStretch(0, kUpperFramesStretch);
    steps->setRowStretch(1, kProcessFrameStretch);

    previewFrame->setMinimumWidth(std::max(spacing.previewMinimumWidth, previewFrame->minimumSizeHint().width()));
    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setObjectName(QStringLiteral("previewSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(spacing.margin);
    m_splitter->addWidget(m_stepsPanel);
    m_splitter->addWidget(previewFrame);
    // A wider window widens the picture; the steps keep the width they have.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);

    auto* client = new QHBoxLayout(centralWidget());
    client->setContentsMargins(0, 0, spacing.margin, spacing.margin);
    client->addWidget(m_splitter);
}

QSize MainWindow::firstSize() const
{
    const MainWindowSpacing spacing = mainWindowSpacing(*this);
    QSize client = m_stepsPanel->sizeHint().expandedTo(m_stepsPanel->minimumSizeHint());
    // Taller than the steps need, so that the output box and the picture get room.
    client.rheight() = std::max(client.height(), client.height() * 5 / 4);
    client.rwidth() += spacing.margin;
    if (m_previewShown)
        client.rwidth() += m_splitter->handleWidth() + spacing.previewWidth;
    QSize first(client.width(), client.height() + menuBar()->sizeHint().height());
    if (const QScreen* shown = screen())
        first = first.boundedTo(shown->availableSize() * 0.95);
    return first.expandedTo(minimumSizeHint());
}

void MainWindow::applyMinimumSize()
{
    // The layouts' smallest size, taken at once, so that a window that has
    // just lost its preview may be made as narrow as the steps allow.
    m_splitter->refresh();
    centralWidget()->layout()->invalidate();
    centralWidget()->layout()->activate();
    layout()->invalidate();
    layout()->activate();
}

void MainWindow::setPreviewShown(bool shown)
{
    const bool changed = shown != m_previewShown;
    m_previewShown = shown;
    m_settings.ShowPreview = shown ? 1 : 0;
    showPreviewAction->setChecked(shown);

    const int stepsWidth = m_stepsPanel->width();
    const int previewRoom = previewFrame->width() + m_splitter->handleWidth();
    previewFrame->setVisible(shown);
    applyMinimumSize();

    // An open window grows by the preview's room, or gives it back: hidden,
    // the steps keep their width and the window is as wide as they are.
    if (changed && isVisible() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        int newWidth = 0;
        if (shown) {
            // Shown again, the window gets back the width it had with the
            // preview (which the user gave it on this screen).
            newWidth = m_widthWithPreview > 0
                           ? m_widthWithPreview
                           : width() + m_splitter->handleWidth() + mainWindowSpacing(*this).previewWidth;
            if (m_widthWithPreview <= 0 && screen())
                newWidth = std::min(newWidth, screen()->availableSize().width());
        } else {
            m_widthWithPreview = width();
            newWidth = width() - previewRoom;
        }
        resize(std::max(newWidth, minimumWidth()), height());
        if (shown)
            m_splitter->setSizes({stepsWidth, std::max(0, m_splitter->width() - stepsWidth - m_splitter->handleWidth())});
    }
    for (QAction* command : {m_previewView->fitAction(), m_previewView->actualAction(),
                             m_previewView->beforeAction(), m_previewView->splitAction(),
                             m_previewView->histogramAction()})
        command->setEnabled(shown);
    previewVisibilityChanged(shown);
}
