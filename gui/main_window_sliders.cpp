// Step 2: the seven adjustment sliders, their value labels, the two locks and
// Reset All.
#include "main_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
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

constexpr int kBrightnessLock = 0;  // chkLockSliders index 0: sliders 3..5
constexpr int kSaturationLock = 1;  // chkLockSliders index 1: sliders 0..2

bool validSlider(int index) { return index >= 0 && index < SliderStateStore::SliderCount; }

}  // namespace

QString MainWindow::sliderLabelText(int value)
{
    return QLocale().toString(value / 1000.0, 'f', 2);
}

QString MainWindow::sliderArgumentText(int value)
{
    // Always '.': the converter reads -pp without turning ',' into '.'.
    return QString::number(value / 1000.0, 'g', 15);
}

void MainWindow::createSliderFrame()
{
    Frame2 = makeFrame(QStringLiteral("Frame2"), QStringLiteral("Step 2. Set Brightness/Saturation Adjustments"));

    auto heading = [this](int index, const QString& text, double top) {
        Label3[index] = new QLabel(text, Frame2);
        Label3[index]->setObjectName(QStringLiteral("Label3_%1").arg(index));
        Label3[index]->setAlignment(Qt::AlignCenter);
        // Drawn 9.75 points where the window's text was 8: kept in proportion.
        QFont font = Label3[index]->font();
        font.setBold(true);
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * kHeadingToTextRatio);
        else
            font.setPixelSize(qRound(font.pixelSize() * kHeadingToTextRatio));
        Label3[index]->setFont(font);
        placeInFrame(Label3[index], 600, top, 3375, 255);
    };
    heading(0, QStringLiteral("Color Saturation"), 180);
    heading(1, QStringLiteral("Brightness (Gamma)"), 1680);

    for (int i = 0; i < SliderCount; ++i) {
        const SliderRow& row = kSliders[i];
        HScroll1[i] = new QScrollBar(Qt::Horizontal, Frame2);
        HScroll1[i]->setObjectName(QStringLiteral("HScroll1_%1").arg(i));
        HScroll1[i]->setRange(row.minimum, row.maximum);
        HScroll1[i]->setSingleStep(10);
        HScroll1[i]->setPageStep(100);
        HScroll1[i]->setValue(row.neutral);
        placeInFrame(HScroll1[i], 960, row.top, 2775, 220);

        Label1[i] = new QLabel(QString::fromLatin1(row.caption), Frame2);
        Label1[i]->setObjectName(QStringLiteral("Label1_%1").arg(i));
        Label1[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Right-aligned, so a caption wider than its design box may use the
        // free margin to its left, up to the frame's edge.
        const double captionLeft = kCaptionReachLeft, captionWidth = 120 + 735 - kCaptionReachLeft;
        if (i == 6) {
            Label1[i]->setWordWrap(true);
            Label1[i]->setAlignment(Qt::AlignRight | Qt::AlignTop);
            placeInFrame(Label1[i], captionLeft, 3240, captionWidth, 615);
        } else {
            placeInFrame(Label1[i], captionLeft, row.top, captionWidth, 255);
        }

        lblValues[i] = new QLabel(Frame2);
        lblValues[i]->setObjectName(QStringLiteral("lblValues_%1").arg(i));
        placeInFrame(lblValues[i], 3840, row.top, 495, 255);
    }

    struct Caption {
        const char* text;
        double left, top, width;
    };
    const Caption captions[4] = {{"Less", 3120, 1320, 855},
                                 {"More", 960, 1320, 615},
                                 {"Darker", 840, 2880, 855},
                                 {"Lighter", 3000, 2880, 855}};
    for (int i = 0; i < 4; ++i) {
        Label2[i] = new QLabel(QString::fromLatin1(captions[i].text), Frame2);
        Label2[i]->setObjectName(QStringLiteral("Label2_%1").arg(i));
        Label2[i]->setAlignment(Qt::AlignCenter);
        placeInFrame(Label2[i], captions[i].left, captions[i].top, captions[i].width, 255);
    }

    const QString lockTips[2] = {QStringLiteral("Lock Brightness/Gamma sliders so that they move together"),
                                 QStringLiteral("Lock saturation sliders so that they move together")};
    const double lockTops[2] = {2840, 1320};
    for (int i = 0; i < LockCount; ++i) {
        chkLockSliders[i] = new QCheckBox(QStringLiteral("Lock"), Frame2);
        chkLockSliders[i]->setObjectName(QStringLiteral("chkLockSliders_%1").arg(i));
        chkLockSliders[i]->setToolTip(lockTips[i]);
        chkLockSliders[i]->setChecked(true);
        placeInFrame(chkLockSliders[i], 1920, lockTops[i], 855, 255);
    }

    cmdReset = new QPushButton(QStringLiteral("Reset All"), Frame2);
    cmdReset->setObjectName(QStringLiteral("cmdReset"));
    placeInFrame(cmdReset, 3120, 3840, 1215, 375);
    connect(cmdReset, &QPushButton::clicked, this, &MainWindow::cmdReset_Click);

    // Connected last: the design values above need no handling.
    for (int i = 0; i < SliderCount; ++i)
        connect(HScroll1[i], &QScrollBar::valueChanged, this, [this, i] { HScroll1_Change(i); });
    refreshValueLabels();
}

void MainWindow::HScroll1_Change(int index)
{
    // A slider set to the value it already has raises no change, so the
    // copying below ends after one pass through the group.
    const int value = HScroll1[index]->value();
    if (chkLockSliders[kSaturationLock]->isChecked() && index >= 0 && index <= 2) {
        for (int i = 0; i <= 2; ++i)
            HScroll1[i]->setValue(value);
    } else if (chkLockSliders[kBrightnessLock]->isChecked() && index >= 3 && index <= 5) {
        for (int i = 3; i <= 5; ++i)
            HScroll1[i]->setValue(value);
    }
    refreshValueLabels();
}

void MainWindow::refreshValueLabels()
{
    for (int i = 0; i < SliderCount; ++i)
        lblValues[i]->setText(sliderLabelText(HScroll1[i]->value()));
}

void MainWindow::cmdReset_Click()
{
    for (int i = 0; i <= 5; ++i)
        HScroll1[i]->setValue(1000);
    HScroll1[6]->setValue(0);
}

int MainWindow::sliderValue(int index) const { return validSlider(index) ? HScroll1[index]->value() : 0; }
int MainWindow::sliderMinimum(int index) const { return validSlider(index) ? kSliders[index].minimum : 0; }
int MainWindow::sliderMaximum(int index) const { return validSlider(index) ? kSliders[index].maximum : 0; }

void MainWindow::setSliderValue(int index, int value)
{
    if (validSlider(index))
        HScroll1[index]->setValue(value);
}

int MainWindow::lockState(int index) const
{
    return index >= 0 && index < LockCount && chkLockSliders[index]->isChecked() ? 1 : 0;
}

void MainWindow::setLockState(int index, int state)
{
    if (index >= 0 && index < LockCount)
        chkLockSliders[index]->setChecked(state != 0);
}
