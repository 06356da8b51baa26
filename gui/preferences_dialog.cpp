// SPDX-License-Identifier: Apache-2.0
#include "preferences_dialog.h"

#include "file_dialogs.h"
#include "ini_file.h"
#include "settings.h"
#include "path_utils.h"
#include "converter_location.h"
#include "message_boxes.h"
#include "text_utils.h"
#include <QFileInfo>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <iterator>

namespace {

// Builds the preferences window, fills its controls from a Settings object and writes them back
// when the user presses OK. The constructor creates and lays out the controls, connects the
// buttons and ends by calling loadFromSettings. browse only puts a chosen path into an edit box,
// so the path reaches the settings through accept and is dropped by Cancel. accept checks the
// converter and output folder paths before it stores anything, so a refused OK leaves the settings
// as they were. Value tables and entry orders are shared between loading and storing and must
// change together.
QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter belongs to OK alone.
    button->setAutoDefault(false);
    // A push button inside a dialog is auto-default unless told otherwise, so a focused Browse
    // button would take the Enter key from OK.
    button->setDefault(false);
    return button;
}

// The text given here is only a starting value: loadFromSettings replaces it in each edit box
// before the constructor returns.
QLineEdit* makeEdit(const QString& name, const QString& designText, const QString& tip, QWidget* parent)
{
    auto* edit = new QLineEdit(designText, parent);
    edit->setObjectName(name);
    edit->setToolTip(tip);
    return edit;
}

// The depth box's entries, in order: the Settings::OutputDepth each stands for.
constexpr int kDepthChoices[] = {0, 8, 16};

// On/off members hold check-box states; anything non-zero shows ticked.
void setBox(QCheckBox* box, int member) { box->setChecked(member != 0); }
// Stores plain 1 or 0, so a member loaded as 2 shows ticked and comes back as 1 after OK.
int boxState(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }

}  // namespace

// Keeps a reference to the settings, not a copy, so they must outlive the dialog. The widgets are
// owned by their parents and need no delete. The controls are made first, then the layout, then
// the fixed size, and the stored values go in last.
PreferencesDialog::PreferencesDialog(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("PreferencesDialog"));
    setWindowTitle(QStringLiteral("Preferences"));
    // Applies when the dialog is opened with show(); exec() makes it modal regardless.
    setModal(false);

    // Program location.
    auto* frmLocation = new QGroupBox(QStringLiteral("Tinctora Location"), this);
    converterLocationEdit = makeEdit(QStringLiteral("converterLocationEdit"), QStringLiteral("tinctora"),
                                   QStringLiteral("The location of tinctora on your computer"), frmLocation);
    // The position in browseButtons is the index handed to browse, so 0 has to stay the
    // converter's button.
    browseButtons[0] = makeButton(QStringLiteral("Browse..."), QStringLiteral("browseButton_0"), frmLocation);
    browseButtons[0]->setToolTip(QStringLiteral("Find where tinctora is installed on your computer"));
    auto* locationRow = new QHBoxLayout(frmLocation);
    locationRow->addWidget(converterLocationEdit, 1);
    locationRow->addWidget(browseButtons[0]);

    // Output format and JPEG quality, side by side.
    auto* frmFormat = new QGroupBox(QStringLiteral("Output File Format"), this);
    frmFormat->setToolTip(QStringLiteral("Select output file format"));
    auto* formatColumn = new QVBoxLayout(frmFormat);
    const char* const formats[4] = {"JPEG", "BMP", "TIFF", "PNG"};
    // The loop index is also the number kept in OutputFileFormat: 0 JPEG, 1 BMP, 2 TIFF, 3 PNG.
    // Reordering the names would change what stored settings mean. The buttons exclude each other
    // because they share frmFormat as parent.
    for (int i = 0; i < 4; ++i) {
        formatButtons[i] = new QRadioButton(QString::fromLatin1(formats[i]), frmFormat);
        formatButtons[i]->setObjectName(QStringLiteral("formatButton_%1").arg(i));
        formatColumn->addWidget(formatButtons[i]);
    }

    auto* frmQuality = new QGroupBox(QStringLiteral("JPEG Quality"), this);
    qualityHint = new QLabel(QStringLiteral("1=Low, 100=high"), frmQuality);
    qualityHint->setAlignment(Qt::AlignCenter);
    qualitySlider = new QScrollBar(Qt::Horizontal, frmQuality);
    qualitySlider->setObjectName(QStringLiteral("qualitySlider"));
    // Set before the value, since a scroll bar forces its value into the current range.
    // loadFromSettings relies on the same clamping for stored numbers outside it.
    qualitySlider->setRange(1, 100);
    qualitySlider->setSingleStep(1);
    // A click beside the handle moves by one, like the arrows, instead of the default ten.
    qualitySlider->setPageStep(1);
    qualitySlider->setValue(92);
    // Scroll bars take no keyboard focus by default; this lets the user reach it with Tab and move
    // it with the arrow keys.
    qualitySlider->setFocusPolicy(Qt::StrongFocus);
    qualitySlider->setInvertedControls(false);
    qualityLabel = new QLabel(QStringLiteral("92"), frmQuality);
    qualityLabel->setObjectName(QStringLiteral("qualityLabel"));
    // Room for four digits, so going from 9 to 100 does not widen the label and shift the slider
    // beside it.
    qualityLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("1000")));
    keepQualityBox = new QCheckBox(QStringLiteral("Use same quality as input (if JPEG) image"), frmQuality);
    keepQualityBox->setObjectName(QStringLiteral("keepQualityBox"));
    keepQualityBox->setToolTip(
        QStringLiteral("Use the input image's JPEG quality settings for the output image  (recommended)"));
    auto* qualityGrid = new QGridLayout(frmQuality);
    qualityGrid->addWidget(qualityHint, 0, 0, 1, 2);
    qualityGrid->addWidget(qualitySlider, 1, 0);
    qualityGrid->addWidget(qualityLabel, 1, 1);
    qualityGrid->addWidget(keepQualityBox, 2, 0, 1, 2);
    // Fires only when the value really changes. The label therefore starts with the same 92 as the
    // slider, and loadFromSettings sets it once more itself.
    connect(qualitySlider, &QScrollBar::valueChanged, this,
            [this](int value) { qualityLabel->setText(QString::number(value)); });

    // Made without a parent; it gets its owner when it is added to the main column below.
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(frmFormat);
    formatRow->addWidget(frmQuality, 1);

    // Output names, extra arguments, time stamps.
    auto* frmOther = new QGroupBox(QStringLiteral("Other Settings"), this);
    otherLabels[0] = new QLabel(QStringLiteral("Output Filename String"), frmOther);
    otherLabels[1] = new QLabel(QStringLiteral("Extra Command Line Arguments"), frmOther);
    for (QLabel* label : otherLabels)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    suffixEdit = makeEdit(
        QStringLiteral("suffixEdit"), QStringLiteral("_fixed"),
        QStringLiteral("This string is appended to the input file name to create a new name for the corrected image"),
        frmOther);
    extraArgumentsEdit = makeEdit(QStringLiteral("extraArgumentsEdit"), QStringLiteral("-v3"),
                                  QStringLiteral("Enter any custom arguments to send to tinctora here"), frmOther);
    timeStampBox = new QCheckBox(QStringLiteral("Transfer Time/Date stamp from input to output file"), frmOther);
    timeStampBox->setObjectName(QStringLiteral("timeStampBox"));
    timeStampBox->setToolTip(
        QStringLiteral("If checked the corrected file will have the same time/date stamp as the input file"));
    auto* otherGrid = new QGridLayout(frmOther);
    otherGrid->addWidget(otherLabels[0], 0, 0);
    otherGrid->addWidget(suffixEdit, 0, 1);
    otherGrid->addWidget(otherLabels[1], 1, 0);
    otherGrid->addWidget(extraArgumentsEdit, 1, 1);
    otherGrid->addWidget(timeStampBox, 2, 0, 1, 2);
    embedProfileBox = new QCheckBox(QStringLiteral("Embed the output colour profile in every JPEG, TIFF and PNG file"), frmOther);
    embedProfileBox->setObjectName(QStringLiteral("embedProfileBox"));
    embedProfileBox->setToolTip(QStringLiteral(
        "If checked, corrected files whose input had no colour profile get one too, describing their colours"));
    otherGrid->addWidget(embedProfileBox, 3, 0, 1, 2);

    // Where outputs go and what an output that exists gets.
    auto* frmOutputs = new QGroupBox(QStringLiteral("Output Files"), this);
    auto* folderLabel = new QLabel(QStringLiteral("Output &Folder"), frmOutputs);
    outputFolderEdit = makeEdit(QStringLiteral("outputFolderEdit"), QString(),
                                QStringLiteral("Every corrected image is written into this folder; leave it empty to "
                                               "write each one beside its picture"),
                                frmOutputs);
    // Shown while the box is empty, so that an empty box reads as a choice and not as a missing
    // value.
    outputFolderEdit->setPlaceholderText(QStringLiteral("Beside each picture"));
    outputFolderEdit->setClearButtonEnabled(true);
    // Links the label's Alt+F shortcut to the edit box; without a buddy the ampersand would have
    // no field to move to.
    folderLabel->setBuddy(outputFolderEdit);
    // Index 2 makes browse ask for a folder; the other two ask for a program file.
    browseButtons[2] = makeButton(QStringLiteral("Browse..."), QStringLiteral("browseButton_2"), frmOutputs);
    browseButtons[2]->setToolTip(QStringLiteral("Choose the folder for the corrected images"));
    auto* ifExistsLabel = new QLabel(QStringLiteral("If the Output E&xists"), frmOutputs);
    ifExistsBox = new QComboBox(frmOutputs);
    ifExistsBox->setObjectName(QStringLiteral("ifExistsBox"));
    // In the order of IfOutputExistsChoice.
    ifExistsBox->addItems({QStringLiteral("Replace it"), QStringLiteral("Skip the picture"),
                           QStringLiteral("Write it under a new name (name-1.jpg, ...)")});
    ifExistsBox->setToolTip(QStringLiteral("What happens when a corrected image of the same name is already there"));
    ifExistsLabel->setBuddy(ifExistsBox);
    auto* depthLabel = new QLabel(QStringLiteral("Bits per &Channel"), frmOutputs);
    depthBox = new QComboBox(frmOutputs);
    depthBox->setObjectName(QStringLiteral("depthBox"));
    // In the order of kDepthChoices.
    depthBox->addItems({QStringLiteral("As the input (16 for a 16-bit TIFF or PNG)"), QStringLiteral("8 bits"),
                        QStringLiteral("16 bits (TIFF and PNG outputs)")});
    depthBox->setToolTip(QStringLiteral("Bits per channel the pictures are read and converted at, and TIFF and PNG "
                                        "outputs written at; JPEG and BMP outputs are always 8-bit"));
    depthLabel->setBuddy(depthBox);
    for (QLabel* label : {folderLabel, ifExistsLabel, depthLabel})
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* outputsGrid = new QGridLayout(frmOutputs);
    outputsGrid->addWidget(folderLabel, 0, 0);
    outputsGrid->addWidget(outputFolderEdit, 0, 1);
    outputsGrid->addWidget(browseButtons[2], 0, 2);
    outputsGrid->addWidget(ifExistsLabel, 1, 0);
    // Spans two columns because the row above has a Browse button in the third.
    outputsGrid->addWidget(ifExistsBox, 1, 1, 1, 2);
    outputsGrid->addWidget(depthLabel, 2, 0);
    outputsGrid->addWidget(depthBox, 2, 1, 1, 2);
    outputsGrid->setColumnStretch(1, 1);

    // Viewer.
    auto* frmViewer = new QGroupBox(QStringLiteral("Image Viewer"), this);
    viewerEdit = makeEdit(QStringLiteral("viewerEdit"),
                              QStringLiteral("Images will be launched in this program after correction"), QString(),
                              frmViewer);
    browseButtons[1] = makeButton(QStringLiteral("Browse..."), QStringLiteral("browseButton_1"), frmViewer);
    browseButtons[1]->setToolTip(QStringLiteral("Select your preferred image viewer"));
    launchViewerBox = new QCheckBox(QStringLiteral("Launch corrected image(s) in Image Viewer"), frmViewer);
    launchViewerBox->setObjectName(QStringLiteral("launchViewerBox"));
    launchViewerBox->setToolTip(QStringLiteral("Shows corrected image in selected image viewer after correction"));
    auto* viewerGrid = new QGridLayout(frmViewer);
    viewerGrid->addWidget(viewerEdit, 0, 0);
    viewerGrid->addWidget(browseButtons[1], 0, 1);
    viewerGrid->addWidget(launchViewerBox, 1, 0, 1, 2);

    // OK rightmost.
    // Enter is OK and Escape Cancel, as in any dialog of the desktop.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    // accept is virtual, so connecting the base class's member still runs the override here, with
    // its checks and its storing of the settings.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->addWidget(frmLocation);
    column->addLayout(formatRow);
    column->addWidget(frmOther);
    column->addWidget(frmOutputs);
    column->addWidget(frmViewer);
    // Takes up the spare height when the fixed size is taller than the groups need, which keeps
    // the buttons at the bottom.
    column->addStretch(1);
    column->addWidget(buttons);

    // The index is captured by value, as the lambda runs long after the loop variable is gone.
    for (int i = 0; i < 3; ++i) {
        connect(browseButtons[i], &QPushButton::clicked, this, [this, i] { browse(i); });
    }

    // Client size 6390 x 5655 twips, larger where the fonts need it.
    const QSize design(qRound(6390 * logicalDpiX() / 1440.0), qRound(5655 * logicalDpiY() / 1440.0));
    // A twip is 1/1440 inch: at 96 dpi the design size is 426 x 377 pixels. expandedTo takes the
    // larger width and the larger height separately, so a hint of 400 x 600 gives 426 x 600. The
    // hint comes from the layout, which has to be complete by now.
    setFixedSize(design.expandedTo(sizeHint()));

    // Last, because it uses the controls made above without checking for null.
    loadFromSettings();
}

// Only reads the settings, but OK without an edit can still change them: the converter path that
// was found replaces the stored one, and values the controls cannot show are stored as what they
// show instead.
void PreferencesDialog::loadFromSettings()
{
    const Settings& s = m_settings;
    // Only a converter that is there: the stored one, else the one a batch
    // would find; empty when there is none.
    converterLocationEdit->setText(
        findConverter(s.TinctoraLocation, applicationFolder(), qEnvironmentVariable("PATH")).found);
    converterLocationEdit->setPlaceholderText(QStringLiteral("Not found: choose it with Browse..."));
    // Outside 1..100 the scroll bar shows the nearest end of its range.
    qualitySlider->setValue(s.JPEGQuality);
    // Read back from the slider, not from the settings, so a stored 250 shows as 100. Needed
    // because setValue sends no signal when the value stays the same.
    qualityLabel->setText(QString::number(qualitySlider->value()));
    setBox(keepQualityBox, s.JPEGUseInputValue);
    suffixEdit->setText(s.OutputNameString);
    extraArgumentsEdit->setText(s.CommandLineArgs);
    setBox(launchViewerBox, s.LaunchInViewer);
    viewerEdit->setText(s.ImageViewerLocation);
    // Outside 0..3 no format is selected, and OK keeps the stored value.
    if (s.OutputFileFormat >= 0 && s.OutputFileFormat < 4)
        formatButtons[s.OutputFileFormat]->setChecked(true);
    setBox(timeStampBox, s.TransferTimeStamp);
    setBox(embedProfileBox, s.EmbedColourProfile);
    outputFolderEdit->setText(s.OutputFolder);
    // A choice the box does not have shows, and is stored as, the default.
    const bool known = s.IfOutputExists >= 0 && s.IfOutputExists < kIfOutputExistsChoices;
    ifExistsBox->setCurrentIndex(known ? s.IfOutputExists : OutputOverwrite);
    // So does a depth the box does not have.
    depthBox->setCurrentIndex(0);
    // Turns the stored depth into a position: 16 is entry 2. A stored 12 matches nothing, stays at
    // entry 0, and the next OK stores 0.
    for (int i = 0; i < int(std::size(kDepthChoices)); ++i)
        if (s.OutputDepth == kDepthChoices[i])
            depthBox->setCurrentIndex(i);
}

// Both checks come before the first assignment, so the settings are stored as a whole or not at
// all. Returning without calling the base class keeps the dialog open for a correction.
void PreferencesDialog::accept()
{
    // A converter path that leads nowhere is not kept: the dialog stays.
    const QString location = converterLocationEdit->text();
    // An empty box passes, since it asks for the automatic search. A folder or a link whose target
    // is gone is refused, as isFile follows links.
    if (!location.isEmpty() && !QFileInfo(location).isFile()) {
        showMessageBox(this, QMessageBox::Warning, QStringLiteral("Preferences"),
                       QStringLiteral("There is no program at %1. Choose tinctora with Browse..., or leave the box "
                                      "empty to use the one beside this program or on the PATH.")
                           .arg(addQuotes(location)));
        return;
    }
    // Nor an output folder that is not there: every file of a batch would
    // fail on it. A relative one would be taken from wherever the converter
    // runs, so it is made absolute here, from where the user sees it.
    const QString folderText = outputFolderEdit->text().trimmed();
    // An empty text is kept apart because QDir would take it as the current folder. From /home/u,
    // the text "out/../fixed/" becomes "/home/u/fixed".
    const QString folder = folderText.isEmpty() ? QString() : QDir::cleanPath(QDir(folderText).absolutePath());
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        // Quotes the text as typed, not the absolute path, so the user recognises the entry.
        showMessageBox(this, QMessageBox::Warning, QStringLiteral("Preferences"),
                       QStringLiteral("There is no folder %1. Choose the output folder with Browse..., or leave the "
                                      "box empty to write each corrected image beside its picture.")
                           .arg(addQuotes(folderText)));
        return;
    }
    Settings& s = m_settings;
    s.TinctoraLocation = location;
    // The absolute form is stored, so the box may show a different text the next time the dialog
    // opens.
    s.OutputFolder = folder;
    s.IfOutputExists = ifExistsBox->currentIndex();
    // The position is used unchecked: the box needs exactly one entry per element of
    // kDepthChoices. Entry 1 gives 8.
    s.OutputDepth = kDepthChoices[depthBox->currentIndex()];
    s.JPEGQuality = qualitySlider->value();
    s.JPEGUseInputValue = boxState(keepQualityBox);
    s.OutputNameString = suffixEdit->text();
    s.CommandLineArgs = extraArgumentsEdit->text();
    s.LaunchInViewer = boxState(launchViewerBox);
    s.ImageViewerLocation = viewerEdit->text();
    s.TransferTimeStamp = boxState(timeStampBox);
    s.EmbedColourProfile = boxState(embedProfileBox);
    // At most one button is checked, so the search ends at the first hit. With none checked
    // nothing is assigned.
    for (int i = 0; i < 4; ++i) {
        if (formatButtons[i]->isChecked()) {
            s.OutputFileFormat = i;
            break;
        }
    }
    // Comes after the storing, so whoever waits for exec() or the accepted signal finds the new
    // settings in place.
    QDialog::accept();
}

// Index 2 picks a folder and returns early; 0 is the converter, and anything else is treated as
// the viewer. An empty result leaves the edit box as it was.
void PreferencesDialog::browse(int index)
{
    // Starts from the stored value, not from what the box shows now.
    const Settings& s = m_settings;
    // The slash lets a program name be appended directly: "/opt/app" leads to "/opt/app/tinctora",
    // and "/" to "/tinctora" without a doubled slash.
    const QString folder = withTrailingSlash(applicationFolder());
    QString start;
    QString title;
    if (index == 2) {
        // Where the folder choice starts when no output folder is stored.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString chosen = getExistingFolder(this, QStringLiteral("Choose the output folder"),
                                                 s.OutputFolder.isEmpty() ? pictures : s.OutputFolder);
        if (!chosen.isEmpty())
            outputFolderEdit->setText(QDir::toNativeSeparators(chosen));
        return;
    }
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
    (index == 0 ? converterLocationEdit : viewerEdit)->setText(chosen);
}
