// SPDX-License-Identifier: Apache-2.0
// Step 2: the seven adjustment sliders, their value labels, the two locks and
// Reset All.
#include "main_window.h"
#include "main_window_layout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QPainter>
#include <QPen>
#include <QScrollBar>

#include <algorithm>

namespace {

struct SliderRow {
    const char* caption;
    int minimum;
    int maximum;
    int neutral;
};

constexpr SliderRow kSliders[SliderStateStore::SliderCount] = {
    {"Red", 100, 3000, 1000},      {"Green", 100, 3000, 1000},    {"Blue", 100, 3000, 1000},
    {"Shadows", 500, 2000, 1000},  {"Midtones", 500, 2000, 1000}, {"Highlights", 500, 2000, 1000},
    {"Push Process (Stops)", 0, 8000, 0},
};

// The sliders' least length, in text lines: about the design's 2775 twips
// beside an 8-point text, so that a step of 10 can still be placed by mouse.
constexpr int kSliderLengthInLines = 14;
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
    const MainWindowSpacing spacing = mainWindowSpacing(*this);

    // Three columns: the captions right-aligned, the sliders taking the
    // width, the values. Every row gets an equal share of extra height, so
    // that a taller frame spreads the rows as the design did.
    auto* grid = new QGridLayout(sliderFrame);
    grid->setContentsMargins(spacing.margin, spacing.margin, spacing.margin, spacing.margin);
    grid->setHorizontalSpacing(spacing.margin);
    grid->setVerticalSpacing(spacing.margin / 2);
    grid->setColumnStretch(1, 1);
    int row = 0;

    auto heading = [&](int index, const QString& text) {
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
        grid->addWidget(headings[index], row++, 0, 1, 3);
    };
    auto sliderRow = [&](int i) {
        const SliderRow& design = kSliders[i];
        sliders[i] = new FocusMarkedScrollBar(Qt::Horizontal, sliderFrame);
        sliders[i]->setObjectName(QStringLiteral("slider_%1").arg(i));
        sliders[i]->setRange(design.minimum, design.maximum);
        sliders[i]->setSingleStep(10);
        sliders[i]->setPageStep(100);
        sliders[i]->setValue(design.neutral);
        // Moved from the keyboard too: arrows by 10, Page Up/Down by 100,
        // Right and Page Up towards the larger values.
        sliders[i]->setFocusPolicy(Qt::StrongFocus);
        sliders[i]->setInvertedControls(false);
        sliders[i]->setMinimumWidth(kSliderLengthInLines * fontMetrics().height());

        sliderCaptions[i] = new QLabel(QString::fromLatin1(design.caption), sliderFrame);
        sliderCaptions[i]->setObjectName(QStringLiteral("sliderCaption_%1").arg(i));
        sliderCaptions[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

        valueLabels[i] = new QLabel(sliderFrame);
        valueLabels[i]->setObjectName(QStringLiteral("valueLabel_%1").arg(i));
        // Room for the largest value, so that the column never jumps.
        valueLabels[i]->setMinimumWidth(valueLabels[i]->fontMetrics().horizontalAdvance(
                                            sliderLabelText(design.maximum)) +
                                        2 * valueLabels[i]->margin() + 2);

        grid->addWidget(sliderCaptions[i], row, 0);
        // Aligned, so that the row may grow round the slider's fixed height.
        grid->addWidget(sliders[i], row, 1, Qt::AlignVCenter);
        grid->addWidget(valueLabels[i], row, 2);
        ++row;
    };
    // Under the sliders: what each end does, and the group's lock between.
    auto scaleRow = [&](int leftLabel, const char* leftText, int lock, int rightLabel, const char* rightText) {
        scaleLabels[leftLabel] = new QLabel(QString::fromLatin1(leftText), sliderFrame);
        scaleLabels[rightLabel] = new QLabel(QString::fromLatin1(rightText), sliderFrame);
        for (int i : {leftLabel, rightLabel})
            scaleLabels[i]->setObjectName(QStringLiteral("scaleLabel_%1").arg(i));
        scaleLabels[leftLabel]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        scaleLabels[rightLabel]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lockBoxes[lock] = new QCheckBox(QStringLiteral("Lock"), sliderFrame);
        lockBoxes[lock]->setObjectName(QStringLiteral("lockBox_%1").arg(lock));
        lockBoxes[lock]->setChecked(true);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(scaleLabels[leftLabel]);
        line->addStretch(1);
        line->addWidget(lockBoxes[lock]);
        line->addStretch(1);
        line->addWidget(scaleLabels[rightLabel]);
        grid->addLayout(line, row++, 1, Qt::AlignVCenter);
    };

    heading(0, QStringLiteral("Color Saturation"));
    for (int i = 0; i <= 2; ++i)
        sliderRow(i);
    // The scale labels keep the places (and indices) they always had.
    scaleRow(1, "More", kSaturationLock, 0, "Less");
    heading(1, QStringLiteral("Brightness (Gamma)"));
    for (int i = 3; i <= 5; ++i)
        sliderRow(i);
    scaleRow(2, "Darker", kBrightnessLock, 3, "Lighter");
    sliderRow(6);
    // The longest caption takes two lines rather than the sliders' width.
    const int captionWidth = std::max(sliderCaptions[5]->sizeHint().width(),
                                      sliderCaptions[6]->fontMetrics().horizontalAdvance(QStringLiteral("Push Process")) +
                                          2 * sliderCaptions[6]->margin() + 2);
    sliderCaptions[6]->setWordWrap(true);
    sliderCaptions[6]->setMinimumWidth(captionWidth);
    sliderCaptions[6]->setMaximumWidth(captionWidth);
    sliderCaptions[6]->setMinimumHeight(sliderCaptions[6]->heightForWidth(captionWidth));

    resetButton = new QPushButton(QStringLiteral("Reset All"), sliderFrame);
    resetButton->setObjectName(QStringLiteral("resetButton"));
    grid->addWidget(resetButton, row++, 0, 1, 3, Qt::AlignRight);
    connect(resetButton, &QPushButton::clicked, this, &MainWindow::resetSliders);
    for (int r = 0; r < row; ++r)
        grid->setRowStretch(r, 1);

    lockBoxes[kBrightnessLock]->setToolTip(QStringLiteral("Lock Brightness/Gamma sliders so that they move together"));
    lockBoxes[kSaturationLock]->setToolTip(QStringLiteral("Lock saturation sliders so that they move together"));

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
