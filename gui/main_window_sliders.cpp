// SPDX-License-Identifier: Apache-2.0
// Step 2: the seven adjustment sliders, their value labels, the two locks and
// Reset All.
#include "main_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QPainter>
#include <QPen>
#include <QScrollBar>

namespace {

struct SliderRow {
    const char* caption;
    int minimum;
    int maximum;
    int neutral;
    double top;  // twips, relative to the frame
};

constexpr SliderRow kSliders[SliderStateStore::SliderCount] = {
    {"Red", 100, 3000, 1000, 480},         {"Green", 100, 3000, 1000, 780},
    {"Blue", 100, 3000, 1000, 1080},       {"Shadows", 500, 2000, 1000, 2000},
    {"Midtones", 500, 2000, 1000, 2300},   {"Highlights", 500, 2000, 1000, 2600},
    {"Push Process (Stops)", 0, 8000, 0, 3360},
};

// Left edge of the row captions, relative to the frame (design: 120).
constexpr double kCaptionReachLeft = 30;
// The headings' size relative to the window's text (9.75 to 8 points).
constexpr double kHeadingToTextRatio = 9.75 / 8.0;

constexpr int kBrightnessLock = 0;  // lockBoxes index 0: sliders 3..5
constexpr int kSaturationLock = 1;  // lockBoxes index 1: sliders 0..2

bool validSlider(int index) { return index >= 0 && index < SliderStateStore::SliderCount; }

// A scroll bar that shows when it has the keyboard focus: the style draws no
// mark of its own on a scroll bar, and the arrow keys move the focused one.
class FocusMarkedScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QScrollBar::paintEvent(event);
        if (!hasFocus())
            return;
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 2);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    void focusInEvent(QFocusEvent* event) override
    {
        QScrollBar::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QScrollBar::focusOutEvent(event);
        update();
    }
};

const QString kLockedTip =
    QStringLiteral("The images are being converted with these adjustments; they can be changed when the batch ends "
                   "or is stopped.");

}  // namespace

QString MainWindow::sliderLabelText(int value)
{
    return QLocale().toString(value / 1000.0, 'f', 2);
}

QString MainWindow::sliderArgumentText(int value)
{
    return ::sliderArgumentText(value);
}

void MainWindow::createSliderFrame()
{
    sliderFrame = makeFrame(QStringLiteral("sliderFrame"), QStringLiteral("Step 2. Set Brightness/Saturation Adjustments"));

    auto heading = [this](int index, const QString& text, double top) {
        headings[index] = new QLabel(text, sliderFrame);
        headings[index]->setObjectName(QStringLiteral("heading_%1").arg(index));
        headings[index]->setAlignment(Qt::AlignCenter);
        // Drawn 9.75 points where the window's text was 8: kept in proportion.
        QFont font = headings[index]->font();
        font.setBold(true);
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * kHeadingToTextRatio);
        else
            font.setPixelSize(qRound(font.pixelSize() * kHeadingToTextRatio));
        headings[index]->setFont(font);
        placeInFrame(headings[index], 600, top, 3375, 255, Anchor::Stretch);
    };
    heading(0, QStringLiteral("Color Saturation"), 180);
    heading(1, QStringLiteral("Brightness (Gamma)"), 1680);

    for (int i = 0; i < SliderCount; ++i) {
        const SliderRow& row = kSliders[i];
        sliders[i] = new FocusMarkedScrollBar(Qt::Horizontal, sliderFrame);
        sliders[i]->setObjectName(QStringLiteral("slider_%1").arg(i));
        sliders[i]->setRange(row.minimum, row.maximum);
        sliders[i]->setSingleStep(10);
        sliders[i]->setPageStep(100);
        sliders[i]->setValue(row.neutral);
        // Moved from the keyboard too: arrows by 10, Page Up/Down by 100,
        // Right and Page Up towards the larger values.
        sliders[i]->setFocusPolicy(Qt::StrongFocus);
        sliders[i]->setInvertedControls(false);
        placeInFrame(sliders[i], 960, row.top, 2775, 220, Anchor::Stretch);

        sliderCaptions[i] = new QLabel(QString::fromLatin1(row.caption), sliderFrame);
        sliderCaptions[i]->setObjectName(QStringLiteral("sliderCaption_%1").arg(i));
        sliderCaptions[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Right-aligned, so a caption wider than its design box may use the
        // free margin to its left, up to the frame's edge.
        const double captionLeft = kCaptionReachLeft, captionWidth = 120 + 735 - kCaptionReachLeft;
        if (i == 6) {
            sliderCaptions[i]->setWordWrap(true);
            sliderCaptions[i]->setAlignment(Qt::AlignRight | Qt::AlignTop);
            placeInFrame(sliderCaptions[i], captionLeft, 3240, captionWidth, 615);
        } else {
            placeInFrame(sliderCaptions[i], captionLeft, row.top, captionWidth, 255);
        }

        valueLabels[i] = new QLabel(sliderFrame);
        valueLabels[i]->setObjectName(QStringLiteral("valueLabel_%1").arg(i));
        placeInFrame(valueLabels[i], 3840, row.top, 495, 255, Anchor::Right);
    }

    struct Caption {
        const char* text;
        double left, top, width;
        Anchor anchor;  // under the right end of the sliders, or the left
    };
    const Caption captions[4] = {{"Less", 3120, 1320, 855, Anchor::Right},
                                 {"More", 960, 1320, 615, Anchor::Left},
                                 {"Darker", 840, 2880, 855, Anchor::Left},
                                 {"Lighter", 3000, 2880, 855, Anchor::Right}};
    for (int i = 0; i < 4; ++i) {
        scaleLabels[i] = new QLabel(QString::fromLatin1(captions[i].text), sliderFrame);
        scaleLabels[i]->setObjectName(QStringLiteral("scaleLabel_%1").arg(i));
        scaleLabels[i]->setAlignment(Qt::AlignCenter);
        placeInFrame(scaleLabels[i], captions[i].left, captions[i].top, captions[i].width, 255, captions[i].anchor);
    }

    const QString lockTips[2] = {QStringLiteral("Lock Brightness/Gamma sliders so that they move together"),
                                 QStringLiteral("Lock saturation sliders so that they move together")};
    const double lockTops[2] = {2840, 1320};
    for (int i = 0; i < LockCount; ++i) {
        lockBoxes[i] = new QCheckBox(QStringLiteral("Lock"), sliderFrame);
        lockBoxes[i]->setObjectName(QStringLiteral("lockBox_%1").arg(i));
        lockBoxes[i]->setToolTip(lockTips[i]);
        lockBoxes[i]->setChecked(true);
        placeInFrame(lockBoxes[i], 1920, lockTops[i], 855, 255, Anchor::Centre);
    }

    resetButton = new QPushButton(QStringLiteral("Reset All"), sliderFrame);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    placeInFrame(resetButton, 3120, 3840, 1215, 375, Anchor::Right);
    connect(resetButton, &QPushButton::clicked, this, &MainWindow::resetSliders);

    // Connected last: the design values above need no handling.
    for (int i = 0; i < SliderCount; ++i)
        connect(sliders[i], &QScrollBar::valueChanged, this, [this, i] { sliderChanged(i); });
    refreshValueLabels();
}

void MainWindow::sliderChanged(int index)
{
    // A slider set to the value it already has raises no change, so the
    // copying below ends after one pass through the group.
    const int value = sliders[index]->value();
    if (lockBoxes[kSaturationLock]->isChecked() && index >= 0 && index <= 2) {
        for (int i = 0; i <= 2; ++i)
            sliders[i]->setValue(value);
    } else if (lockBoxes[kBrightnessLock]->isChecked() && index >= 3 && index <= 5) {
        for (int i = 3; i <= 5; ++i)
            sliders[i]->setValue(value);
    }
    refreshValueLabels();
    requestPreview();
}

void MainWindow::refreshValueLabels()
{
    for (int i = 0; i < SliderCount; ++i)
        valueLabels[i]->setText(sliderLabelText(sliders[i]->value()));
}

void MainWindow::resetSliders()
{
    for (int i = 0; i <= 5; ++i)
        sliders[i]->setValue(1000);
    sliders[6]->setValue(0);
}

int MainWindow::sliderValue(int index) const { return validSlider(index) ? sliders[index]->value() : 0; }
int MainWindow::sliderMinimum(int index) const { return validSlider(index) ? kSliders[index].minimum : 0; }
int MainWindow::sliderMaximum(int index) const { return validSlider(index) ? kSliders[index].maximum : 0; }

void MainWindow::setSliderValue(int index, int value)
{
    if (validSlider(index))
        sliders[index]->setValue(value);
}

int MainWindow::lockState(int index) const
{
    return index >= 0 && index < LockCount && lockBoxes[index]->isChecked() ? 1 : 0;
}

void MainWindow::setLockState(int index, int state)
{
    if (index >= 0 && index < LockCount)
        lockBoxes[index]->setChecked(state != 0);
}

void MainWindow::setAdjustmentsLocked(bool locked)
{
    // What the sliders show is what the running batch writes: a batch takes
    // its settings at Start, so changes now could only mislead.
    QList<QWidget*> adjustments{resetButton};
    for (QScrollBar* slider : sliders)
        adjustments.append(slider);
    for (QCheckBox* lock : lockBoxes)
        adjustments.append(lock);
    for (QWidget* widget : adjustments) {
        if (locked && widget->isEnabled())
            widget->setProperty("unlockedToolTip", widget->toolTip());
        widget->setEnabled(!locked);
        if (locked)
            widget->setToolTip(kLockedTip);
        else if (widget->property("unlockedToolTip").isValid())
            widget->setToolTip(widget->property("unlockedToolTip").toString());
    }
}
