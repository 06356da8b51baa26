#include "preferences_dialog.h"

#include "file_dialogs.h"
#include "ini_file.h"
#include "settings.h"
#include "path_utils.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter is not a shortcut for any button here.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLineEdit* makeEdit(const QString& name, const QString& designText, const QString& tip, QWidget* parent)
{
    auto* edit = new QLineEdit(designText, parent);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    return edit;
}

// On/off members hold check-box states; anything non-zero shows ticked.
void setBox(QCheckBox* box, int member) { box->setChecked(member != 0); }
int boxState(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

}  // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    setModal(false);

    // Program location.
    auto* frmLocation = new QGroupBox(QStringLiteral("Tinctora Location"), this);
    txtTinctoraLocation = makeEdit(QStringLiteral("txtTinctoraLocation"), QStringLiteral("tinctora"),
                                   QStringLiteral("The location of tinctora on your computer"), frmLocation);
    cmdBrowse[0] = makeButton(QStringLiteral("Browse..."), QStringLiteral("cmdBrowse_0"), frmLocation);
    cmdBrowse[0]->setToolTip(QStringLiteral("Find where tinctora is installed on your computer"));
    auto* locationRow = new QHBoxLayout(frmLocation);
    locationRow->addWidget(txtTinctoraLocation, 1);
    locationRow->addWidget(cmdBrowse[0]);

    // Output format and JPEG quality, side by side.
    auto* frmFormat = new QGroupBox(QStringLiteral("Output File Format"), this);
    frmFormat->setToolTip(QStringLiteral("Select output file format"));
    auto* formatColumn = new QVBoxLayout(frmFormat);
    const char* const formats[3] = {"JPEG", "BMP", "TIFF"};
    for (int i = 0; i < 3; ++i) {
        optOutputFormat[i] = new QRadioButton(QString::fromLatin1(formats[i]), frmFormat);
        optOutputFormat[i]->setObjectName(QStringLiteral("optOutputFormat_%1").arg(i));
        formatColumn->addWidget(optOutputFormat[i]);
    }

    auto* frmQuality = new QGroupBox(QStringLiteral("JPEG Quality"), this);
    Label1 = new QLabel(QStringLiteral("1=Low, 100=high"), frmQuality);
    Label1->setAlignment(Qt::AlignCenter);
    HScroll1 = new QScrollBar(Qt::Horizontal, frmQuality);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    HScroll1->setRange(1, 100);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll1->setValue(92);
    lblJPEGQuality = new QLabel(QStringLiteral("92"), frmQuality);
    lblJPEGQuality->setObjectName(QStringLiteral("lblJPEGQuality"));
    lblJPEGQuality->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1000")));
    chkJPEGUseInputValue = new QCheckBox(QStringLiteral("Use same quality as input (if JPEG) image"), frmQuality);
    chkJPEGUseInputValue->setObjectName(QStringLiteral("chkJPEGUseInputValue"));
    chkJPEGUseInputValue->setToolTip(
        QStringLiteral("Use the input image's JPEG quality settings for the output image  (recommended)"));
    auto* qualityGrid = new QGridLayout(frmQuality);
    qualityGrid->addWidget(Label1, 0, 0, 1, 2);
    qualityGrid->addWidget(HScroll1, 1, 0);
    qualityGrid->addWidget(lblJPEGQuality, 1, 1);
    qualityGrid->addWidget(chkJPEGUseInputValue, 2, 0, 1, 2);
    connect(HScroll1, &QScrollBar::valueChanged, this,
            [this](int value) { lblJPEGQuality->setText(QString::number(value)); });

    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(frmFormat);
    formatRow->addWidget(frmQuality, 1);

    // Output names, extra arguments, time stamps.
    auto* frmOther = new QGroupBox(QStringLiteral("Other Settings"), this);
    Label2[0] = new QLabel(QStringLiteral("Output Filename String"), frmOther);
    Label2[1] = new QLabel(QStringLiteral("Extra Command Line Arguments"), frmOther);
    for (QLabel* label : Label2)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtAppendString = makeEdit(
        QStringLiteral("txtAppendString"), QStringLiteral("_fixed"),
        QStringLiteral("This string is appended to the input file name to create a new name for the corrected image"),
        frmOther);
    txtCommandLineArgs = makeEdit(QStringLiteral("txtCommandLineArgs"), QStringLiteral("-v3"),
                                  QStringLiteral("Enter any custom arguments to send to tinctora here"), frmOther);
    chkTimeStamp = new QCheckBox(QStringLiteral("Transfer Time/Date stamp from input to output file"), frmOther);
    chkTimeStamp->setObjectName(QStringLiteral("chkTimeStamp"));
    chkTimeStamp->setToolTip(
        QStringLiteral("If checked the corrected file will have the same time/date stamp as the input file"));
    auto* otherGrid = new QGridLayout(frmOther);
    otherGrid->addWidget(Label2[0], 0, 0);
    otherGrid->addWidget(txtAppendString, 0, 1);
    otherGrid->addWidget(Label2[1], 1, 0);
    otherGrid->addWidget(txtCommandLineArgs, 1, 1);
    otherGrid->addWidget(chkTimeStamp, 2, 0, 1, 2);

    // Viewer.
    auto* frmViewer = new QGroupBox(QStringLiteral("Image Viewer"), this);
    txtImageViewer = makeEdit(QStringLiteral("txtImageViewer"),
                              QStringLiteral("Images will be launched in this program after correction"), QString(),
                              frmViewer);
    cmdBrowse[1] = makeButton(QStringLiteral("Browse..."), QStringLiteral("cmdBrowse_1"), frmViewer);
    cmdBrowse[1]->setToolTip(QStringLiteral("Select your preferred image viewer"));
    chkLaunchInViewer = new QCheckBox(QStringLiteral("Launch corrected image(s) in Image Viewer"), frmViewer);
    chkLaunchInViewer->setObjectName(QStringLiteral("chkLaunchInViewer"));
    chkLaunchInViewer->setToolTip(QStringLiteral("Shows corrected image in selected image viewer after correction"));
    auto* viewerGrid = new QGridLayout(frmViewer);
    viewerGrid->addWidget(txtImageViewer, 0, 0);
    viewerGrid->addWidget(cmdBrowse[1], 0, 1);
    viewerGrid->addWidget(chkLaunchInViewer, 1, 0, 1, 2);

    // OK rightmost.
    cmdOKCancel[0] = makeButton(QStringLiteral("OK"), QStringLiteral("cmdOKCancel_0"), this);
    cmdOKCancel[1] = makeButton(QStringLiteral("Cancel"), QStringLiteral("cmdOKCancel_1"), this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(cmdOKCancel[1]);
    buttonRow->addWidget(cmdOKCancel[0]);

    auto* column = new QVBoxLayout(this);
    column->addWidget(frmLocation);
    column->addLayout(formatRow);
    column->addWidget(frmOther);
    column->addWidget(frmViewer);
    column->addStretch(1);
    column->addLayout(buttonRow);

    for (int i = 0; i < 2; ++i) {
        connect(cmdOKCancel[i], &QPushButton::clicked, this, [this, i] { cmdOKCancel_Click(i); });
        connect(cmdBrowse[i], &QPushButton::clicked, this, [this, i] { cmdBrowse_Click(i); });
    }

    // Client size 6390 x 5655 twips, larger where the fonts need it.
    const QSize design(qRound(6390 * logicalDpiX() / 1440.0), qRound(5655 * logicalDpiY() / 1440.0));
    setFixedSize(design.expandedTo(sizeHint()));

    Form_Load();
}

void PreferencesDialog::Form_Load()
{
    const Settings& s = mySettings();
    txtTinctoraLocation->setText(s.TinctoraLocation);
    // Outside 1..100 the scroll bar shows the nearest end of its range.
    HScroll1->setValue(s.JPEGQuality);
    lblJPEGQuality->setText(QString::number(HScroll1->value()));
    setBox(chkJPEGUseInputValue, s.JPEGUseInputValue);
    txtAppendString->setText(s.OutputNameString);
    txtCommandLineArgs->setText(s.CommandLineArgs);
    setBox(chkLaunchInViewer, s.LaunchInViewer);
    txtImageViewer->setText(s.ImageViewerLocation);
    // Outside 0..2 no format is selected, and OK keeps the stored value.
    if (s.OutputFileFormat >= 0 && s.OutputFileFormat < 3)
        optOutputFormat[s.OutputFileFormat]->setChecked(true);
    setBox(chkTimeStamp, s.TransferTimeStamp);
}

void PreferencesDialog::cmdOKCancel_Click(int index)
{
    if (index == 0) {
        Settings& s = mySettings();
        s.TinctoraLocation = txtTinctoraLocation->text();
        s.JPEGQuality = HScroll1->value();
        s.JPEGUseInputValue = boxState(chkJPEGUseInputValue);
        s.OutputNameString = txtAppendString->text();
        s.CommandLineArgs = txtCommandLineArgs->text();
        s.LaunchInViewer = boxState(chkLaunchInViewer);
        s.ImageViewerLocation = txtImageViewer->text();
        s.TransferTimeStamp = boxState(chkTimeStamp);
        for (int i = 0; i < 3; ++i) {
            if (optOutputFormat[i]->isChecked()) {
                s.OutputFileFormat = i;
                break;
            }
        }
        accept();
    } else {
        reject();
    }
}

void PreferencesDialog::cmdBrowse_Click(int index)
{
    // Starts from the stored value, not from what the box shows now.
    const Settings& s = mySettings();
    const QString folder = withTrailingSlash(applicationFolder());
    QString start;
    QString title;
    if (index == 0) {
        start = s.TinctoraLocation.isEmpty() ? folder + QStringLiteral("tinctora") : s.TinctoraLocation;
        title = QStringLiteral("Locate tinctora");
    } else {
        start = s.ImageViewerLocation.isEmpty() ? folder + QStringLiteral("viewer") : s.ImageViewerLocation;
        title = QStringLiteral("Choose an image viewer program");
    }
    // Programs carry no extension here.
    const QString chosen = getOpenFileName(this, title, start, QStringLiteral("Programs (*)"));
    if (chosen.isEmpty())
        return;
    (index == 0 ? txtTinctoraLocation : txtImageViewer)->setText(chosen);
}
