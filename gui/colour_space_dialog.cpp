#include "colour_space_dialog.h"

#include "file_dialogs.h"
#include "settings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

struct RowTexts {
    const char* frame;
    const char* description;
    const char* useDefault;
    const char* useDefaultTip;
    const char* customTip;
};

const RowTexts kRows[2] = {
    {"Input Color Space",
     "Select a configuration file that desribes the color space of your input device (e.g. digital camera, "
     "scanner, etc.)",
     "Use default color space (suitable for Minolta DiMage cameras)",
     "Use Tinctora's default input color space -- appropriate for Minolta digital cameras",
     "Select a text file with parameters that describe the color space of your input device"},
    {"Output Color Space",
     "Select a configuration file that desribes the color space of your output device (e.g. monitor, printer, "
     "etc.)",
     "Use default color space (suitable for most monitors)",
     "Use Tinctora's default output color space -- appropriate for most monitors and printers",
     "Select a text file with parameters that describe the color space of your output device"},
};

// The box shows "use the built-in space", the member "use the file": a flag
// of 0 shows ticked and any other value clear.
Qt::CheckState boxForFlag(int flag) { return flag == 0 ? Qt::Checked : Qt::Unchecked; }
int flagForBox(const QCheckBox* box) { return box->checkState() == Qt::Unchecked ? 1 : 0; }

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

ColourSpaceDialog::ColourSpaceDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("ColourSpaceDialog"));
    setWindowTitle(QStringLiteral("Color Spaces"));
    setModal(true);

    auto* column = new QVBoxLayout(this);
    for (int i = 0; i < 2; ++i) {
        const RowTexts& row = kRows[i];
        frmColorSpace[i] = new QGroupBox(QString::fromLatin1(row.frame), this);
        frmColorSpace[i]->setObjectName(QStringLiteral("frmColorSpace_%1").arg(i));
        Label1[i] = new QLabel(QString::fromLatin1(row.description), frmColorSpace[i]);
        Label1[i]->setWordWrap(true);
        chkUseDefault[i] = new QCheckBox(QString::fromLatin1(row.useDefault), frmColorSpace[i]);
        chkUseDefault[i]->setObjectName(QStringLiteral("chkUseDefault_%1").arg(i));
        chkUseDefault[i]->setToolTip(QString::fromLatin1(row.useDefaultTip));
        Label2[i] = new QLabel(QStringLiteral("Custom color space:"), frmColorSpace[i]);
        Label2[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        txtColorspace[i] = new QLineEdit(frmColorSpace[i]);
        txtColorspace[i]->setObjectName(QStringLiteral("txtColorspace_%1").arg(i));
        txtColorspace[i]->setToolTip(QString::fromLatin1(row.customTip));
        cmdBrowse[i] = makeButton(QStringLiteral("Select..."), QStringLiteral("cmdBrowse_%1").arg(i), frmColorSpace[i]);
        cmdBrowse[i]->setToolTip(QString::fromLatin1(row.customTip));

        auto* grid = new QGridLayout(frmColorSpace[i]);
        grid->addWidget(Label1[i], 0, 0, 1, 3);
        grid->addWidget(chkUseDefault[i], 1, 0, 1, 3);
        grid->addWidget(Label2[i], 2, 0);
        grid->addWidget(txtColorspace[i], 2, 1);
        grid->addWidget(cmdBrowse[i], 2, 2);
        grid->setColumnStretch(1, 1);
        column->addWidget(frmColorSpace[i]);

        connect(chkUseDefault[i], &QCheckBox::clicked, this, &ColourSpaceDialog::setActiveFields);
        connect(cmdBrowse[i], &QPushButton::clicked, this, [this, i] { cmdBrowse_Click(i); });
    }

    cmdOKCancel[0] = makeButton(QStringLiteral("OK"), QStringLiteral("cmdOKCancel_0"), this);
    cmdOKCancel[1] = makeButton(QStringLiteral("Cancel"), QStringLiteral("cmdOKCancel_1"), this);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(cmdOKCancel[1]);
    buttonRow->addWidget(cmdOKCancel[0]);
    column->addStretch(1);
    column->addLayout(buttonRow);
    for (int i = 0; i < 2; ++i)
        connect(cmdOKCancel[i], &QPushButton::clicked, this, [this, i] { cmdOKCancel_Click(i); });

    // Client size 7005 x 4320 twips, larger where the fonts need it.
    const QSize design(qRound(7005 * logicalDpiX() / 1440.0), qRound(4320 * logicalDpiY() / 1440.0));
    resize(design.expandedTo(sizeHint()));

    Form_Load();
}

void ColourSpaceDialog::Form_Load()
{
    const Settings& s = mySettings();
    txtColorspace[0]->setText(s.inputColorSpace);
    txtColorspace[1]->setText(s.outputColorSpace);
    chkUseDefault[0]->setCheckState(boxForFlag(s.useInputColorSpace));
    chkUseDefault[1]->setCheckState(boxForFlag(s.useOutputColorSpace));
    setActiveFields();
}

void ColourSpaceDialog::setActiveFields()
{
    for (int i = 0; i < 2; ++i) {
        const bool custom = chkUseDefault[i]->checkState() == Qt::Unchecked;
        txtColorspace[i]->setEnabled(custom);
        cmdBrowse[i]->setEnabled(custom);
    }
}

void ColourSpaceDialog::cmdOKCancel_Click(int index)
{
    if (index == 0) {
        Settings& s = mySettings();
        s.inputColorSpace = txtColorspace[0]->text();
        s.outputColorSpace = txtColorspace[1]->text();
        s.useInputColorSpace = flagForBox(chkUseDefault[0]);
        s.useOutputColorSpace = flagForBox(chkUseDefault[1]);
        accept();
    } else {
        reject();
    }
}

void ColourSpaceDialog::cmdBrowse_Click(int index)
{
    const QString chosen =
        getOpenFileName(this, QStringLiteral("Select color space configuration file"), m_lastChoice,
                        QStringLiteral("Color Space config files (*.txt *.cfg)"));
    if (chosen.isEmpty())
        return;
    m_lastChoice = chosen;
    txtColorspace[index]->setText(chosen);
}

void ColourSpaceDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
