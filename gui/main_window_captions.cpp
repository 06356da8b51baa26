// SPDX-License-Identifier: Apache-2.0
// Room for the window's texts. The controls were sized in twips for an 8-point
// UI font; where this system's font is wider or taller, the whole window is
// drawn larger (the twips scaled alike) rather than cutting captions off or
// shrinking them below what the user reads everywhere else.
#include "main_window.h"

#include <cmath>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace {

// No font makes the window more than this much larger than its design.
constexpr double kLargestScale = 4.0;
constexpr double kScaleStep = 1.01;
// Smallest the progress label's font is made for a long count.
constexpr double kSmallestProgressFontRatio = 0.7;
// A count the progress label shows at the window's full font.
const QString kProgressSample = QStringLiteral("10/10 (100%)");

// Whether text, drawn by w with w's font and style, fits a control of size box.
bool textFits(const QWidget* w, const QString& text, QSize box)
{
    const QFontMetrics fm = w->fontMetrics();
    const int advance = fm.horizontalAdvance(text);
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        const QMargins m = label->contentsMargins();
        const int inset = 2 * (label->margin() + label->frameWidth());
        const QSize inner(box.width() - m.left() - m.right() - inset, box.height() - m.top() - m.bottom() - inset);
        if (label->wordWrap()) {
            const QRect need = fm.boundingRect(QRect(0, 0, inner.width(), 1 << 20),
                                               int(label->alignment()) | Qt::TextWordWrap, text);
            return need.width() <= inner.width() && need.height() <= inner.height();
        }
        return advance <= inner.width() && fm.height() <= inner.height();
    }
    if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
        const QSize need = check->sizeHint();  // box, gap and its own text
        return check->text() == text && need.width() <= box.width() && need.height() <= box.height();
    }
    QStyleOptionButton option;
    option.initFrom(w);
    option.text = text;
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        // What the style adds around a button's text (its minimum width aside).
        int frame = 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, w);
        if (button->autoDefault())
            frame += 2 * w->style()->pixelMetric(QStyle::PM_ButtonDefaultIndicator, &option, w);
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, w);
        return advance + margin + frame <= box.width() && fm.height() + frame <= box.height();
    }
    if (const auto* frame = qobject_cast<const QGroupBox*>(w))
        return frame->minimumSizeHint().width() <= box.width();
    return true;
}

}  // namespace

bool MainWindow::captionsFitAt(double scale) const
{
    const double sx = logicalDpiX() / 1440.0 * scale;
    const double sy = logicalDpiY() / 1440.0 * scale;
    auto fits = [&](const QWidget* w, const QString& text, const TwipRect& place) {
        return textFits(w, text, twipsToPixels(place, sx, sy).size());
    };

    // Step 2's contents keep their design places.
    for (const FixedPlace& fixed : m_fixedPlaces) {
        QString text;
        if (const auto* label = qobject_cast<const QLabel*>(fixed.widget))
            text = label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(fixed.widget))
            text = button->text();
        for (int i = 0; i < SliderCount; ++i)
            if (fixed.widget == valueLabels[i])
                text = sliderLabelText(sliderMaximum(i));
        // Placed with its size rounded on its own (see placeInFrame).
        const QSize size(static_cast<int>(std::lround(fixed.place.width * sx)),
                         static_cast<int>(std::lround(fixed.place.height * sy)));
        if (!text.isEmpty() && !textFits(fixed.widget, text, size))
            return false;
    }

    // The buttons and the progress label keep their design sizes.
    const MainWindowGeometry design = MainWindowGeometry::design();
    for (QPushButton* button : {addButton, removeButton})
        if (!fits(button, button->text(), design.addButton))
            return false;
    for (QPushButton* button : {startButton, stopButton})
        if (!fits(button, button->text(), design.startButton))
            return false;
    for (const QString& text : {QStringLiteral("Finished"), QStringLiteral("Stopped"), kProgressSample})
        if (!fits(progressLabel, text, design.progressLabel))
            return false;

    // Frame captions, at the frames' widths in a window of its design size.
    MainWindowGeometry opened = design;
    fitMainWindowGeometry(opened, 9465, 6210, m_spacing, m_innerTop);
    return fits(fileFrame, fileFrame->title(), opened.fileFrame) && fits(sliderFrame, sliderFrame->title(), opened.sliderFrame) &&
           fits(processFrame, processFrame->title(), opened.processFrame);
}

double MainWindow::captionFittingScale() const
{
    double scale = 1.0;
    while (scale < kLargestScale && !captionsFitAt(scale))
        scale *= kScaleStep;
    return std::min(scale, kLargestScale);
}

void MainWindow::fitProgressFont(bool mayWrap)
{
    // Long counts of large lists get a somewhat smaller font, not cut digits;
    // a text that may wrap keeps the window's font.
    progressLabel->setFont(QFont());
    if (mayWrap)
        return;
    QFont font = progressLabel->font();
    const double full = font.pointSizeF();
    if (full <= 0)
        return;
    const QString text = progressLabel->text();
    while (QFontMetrics(font).horizontalAdvance(text) > progressLabel->contentsRect().width() &&
           font.pointSizeF() - 0.5 >= full * kSmallestProgressFontRatio)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    if (font != progressLabel->font())
        progressLabel->setFont(font);
}
