// SPDX-License-Identifier: Apache-2.0
#include "colour_space_dialog.h"

#include "colour_space_files.h"
#include "file_dialogs.h"
#include "settings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Builds and runs the modal dialog that edits the input and output colour spaces. Two rows share
// one layout loop, with their texts taken from a table and their widgets kept in arrays under the
// same index. The constructor creates the widgets, connects them and then copies the settings in;
// from then on the check boxes decide which fields are enabled and whether a row describes its
// file. The settings object is written only in accept(), so closing the dialog any other way
// leaves it as it was.
struct RowTexts {
    const char* frame;
    const char* description;
    const char* useDefault;
    const char* useDefaultTip;
    const char* customTip;
};

// The index is the row number used throughout the class: 0 is input, 1 is output. The texts are
// read as Latin-1, so they must stay within that character set.
const RowTexts kRows[2] = {
    {"Input Color Space",
     "Select an ICC profile or a configuration file that describes the color space of your input device (e.g. digital camera, "
     "scanner, etc.)",
     "Use default color space (suitable for Minolta DiMage cameras)",
     "Use Tinctora's default input color space -- appropriate for Minolta digital cameras",
     "Select an ICC profile or a text file with parameters that describe the color space of your input device"},
    {"Output Color Space",
     "Select an ICC profile or a configuration file that describes the color space of your output device (e.g. monitor, printer, "
     "etc.)",
     "Use default color space (suitable for most monitors)",
     "Use Tinctora's default output color space -- appropriate for most monitors and printers",
     "Select an ICC profile or a text file with parameters that describe the color space of your output "
     "device"},
};

// The box shows "use the built-in space", the member "use the file": a flag
// of 0 shows ticked and any other value clear.
Qt::CheckState boxForFlag(int flag) { return flag == 0 ? Qt::Checked : Qt::Unchecked; }
// The inverse of boxForFlag(), except that the stored value is normalised: a flag of 5 shows a
// clear box and is written back as 1.
int flagForBox(const QCheckBox* box) { return box->checkState() == Qt::Unchecked ? 1 : 0; }

// Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a path box could
// then press Select... instead of OK.
QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

ColourSpaceDialog::ColourSpaceDialog(Settings& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName(QStringLiteral("ColourSpaceDialog"));
    setWindowTitle(QStringLiteral("Color Spaces"));
    setModal(true);

    auto* column = new QVBoxLayout(this);
    // The index is captured by value in the lambdas below, so each row's signals keep addressing
    // that row after the loop ends.
    for (int i = 0; i < 2; ++i) {
        const RowTexts& row = kRows[i];
        rowFrames[i] = new QGroupBox(QString::fromLatin1(row.frame), this);
        rowFrames[i]->setObjectName(QStringLiteral("rowFrame_%1").arg(i));
        descriptions[i] = new QLabel(QString::fromLatin1(row.description), rowFrames[i]);
        descriptions[i]->setWordWrap(true);
        useBuiltInBoxes[i] = new QCheckBox(QString::fromLatin1(row.useDefault), rowFrames[i]);
        useBuiltInBoxes[i]->setObjectName(QStringLiteral("useBuiltInBox_%1").arg(i));
        useBuiltInBoxes[i]->setToolTip(QString::fromLatin1(row.useDefaultTip));
        customLabels[i] = new QLabel(QStringLiteral("Custom color space:"), rowFrames[i]);
        customLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        pathEdits[i] = new QLineEdit(rowFrames[i]);
        pathEdits[i]->setObjectName(QStringLiteral("pathEdit_%1").arg(i));
        pathEdits[i]->setToolTip(QString::fromLatin1(row.customTip));
        selectButtons[i] = makeButton(QStringLiteral("Select..."), QStringLiteral("browseButton_%1").arg(i), rowFrames[i]);
        selectButtons[i]->setToolTip(QString::fromLatin1(row.customTip));

        fileSummaries[i] = new QLabel(rowFrames[i]);
        fileSummaries[i]->setObjectName(QStringLiteral("fileSummary_%1").arg(i));
        fileSummaries[i]->setWordWrap(true);

        auto* grid = new QGridLayout(rowFrames[i]);
        grid->addWidget(descriptions[i], 0, 0, 1, 3);
        grid->addWidget(useBuiltInBoxes[i], 1, 0, 1, 3);
        grid->addWidget(customLabels[i], 2, 0);
        grid->addWidget(pathEdits[i], 2, 1);
        grid->addWidget(selectButtons[i], 2, 2);
        grid->addWidget(fileSummaries[i], 3, 1, 1, 2);
        grid->setColumnStretch(1, 1);
        // This box exists once, inside the input row, because it concerns only the space a photo
        // is read from.
        if (i == 0) {
            // A photo's own profile says best what its colours are; the
            // space above is for photos that carry none.
            ownProfileBox = new QCheckBox(QStringLiteral("Use each photo's own profile when it has one"), rowFrames[i]);
            ownProfileBox->setObjectName(QStringLiteral("ownProfileBox"));
            ownProfileBox->setToolTip(QStringLiteral(
                "Convert each photo from the ICC profile it carries; photos without one use the space above"));
            grid->addWidget(ownProfileBox, 4, 0, 1, 3);
        }
        column->addWidget(rowFrames[i]);

        // clicked is emitted for the user's clicks but not for setCheckState(), so code that sets
        // a box must call setActiveFields() itself.
        connect(useBuiltInBoxes[i], &QCheckBox::clicked, this, &ColourSpaceDialog::setActiveFields);
        connect(selectButtons[i], &QPushButton::clicked, this, [this, i] { browse(i); });
        // textChanged is emitted for setText() as well as for typing, so a path put in by browse()
        // refreshes the summary without a further call.
        connect(pathEdits[i], &QLineEdit::textChanged, this, [this, i] { showFileSummary(i); });
    }

    // Enter is OK and Escape Cancel, as in any dialog of the desktop.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addStretch(1);
    column->addWidget(buttons);

    // Client size 7005 x 4320 twips, larger where the fonts need it.
    const QSize design(qRound(7005 * logicalDpiX() / 1440.0), qRound(4320 * logicalDpiY() / 1440.0));
    // A twip is 1/1440 inch: at 96 dpi the design size is 467 x 288 pixels. expandedTo() takes the
    // larger value for width and height separately.
    resize(design.expandedTo(sizeHint()));

    // Has to come last, since it writes to the widgets of both rows and to ownProfileBox.
    loadFromSettings();
}

// Setting the paths already triggers showFileSummary() while the boxes still have their earlier
// state; the closing setActiveFields() brings fields and summaries in line with the loaded flags.
void ColourSpaceDialog::loadFromSettings()
{
    const Settings& s = m_settings;
    pathEdits[0]->setText(s.inputColorSpace);
    pathEdits[1]->setText(s.outputColorSpace);
    useBuiltInBoxes[0]->setCheckState(boxForFlag(s.useInputColorSpace));
    useBuiltInBoxes[1]->setCheckState(boxForFlag(s.useOutputColorSpace));
    ownProfileBox->setChecked(s.useEmbeddedProfile != 0);
    setActiveFields();
}

// Disabling a path box keeps its text, so ticking and then clearing the default box brings the
// same path back. The summaries are redone here because they depend on the box as well as on the
// path.
void ColourSpaceDialog::setActiveFields()
{
    for (int i = 0; i < 2; ++i) {
        const bool custom = useBuiltInBoxes[i]->checkState() == Qt::Unchecked;
        pathEdits[i]->setEnabled(custom);
        selectButtons[i]->setEnabled(custom);
        showFileSummary(i);
    }
}

// Reads the file afresh on each call, which includes each change of the text, so a half-typed path
// shows a read error until it names a file. With the built-in space chosen the line is blank and
// no file is opened.
void ColourSpaceDialog::showFileSummary(int index)
{
    const bool custom = useBuiltInBoxes[index]->checkState() == Qt::Unchecked;
    fileSummaries[index]->setText(custom ? colourSpaceFileSummary(pathEdits[index]->text()) : QString());
}

// A path is stored even when its row uses the built-in space: the flag of 0 turns it off, and the
// path is there again the next time the dialog opens. The base class call comes last, as it closes
// the dialog with the accepted result.
void ColourSpaceDialog::accept()
{
    Settings& s = m_settings;
    s.inputColorSpace = pathEdits[0]->text();
    s.outputColorSpace = pathEdits[1]->text();
    s.useInputColorSpace = flagForBox(useBuiltInBoxes[0]);
    s.useOutputColorSpace = flagForBox(useBuiltInBoxes[1]);
    s.useEmbeddedProfile = ownProfileBox->isChecked() ? 1 : 0;
    QDialog::accept();
}

// Both rows share m_lastChoice, so after a file is picked for input, the output row's file dialog
// starts from that file. It is empty at first, whatever path the row shows.
void ColourSpaceDialog::browse(int index)
{
    const QString chosen =
        getOpenFileName(this, QStringLiteral("Select color space configuration file"), m_lastChoice,
                        colourSpaceFileFilter());
    // An empty result means the user cancelled; the row's path stays.
    if (chosen.isEmpty())
        return;
    m_lastChoice = chosen;
    pathEdits[index]->setText(chosen);
}
