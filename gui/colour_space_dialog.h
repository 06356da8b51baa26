// Colour spaces: the converter's built-in spaces or parameter files of the
// user's own, for input and output. Filled from mySettings() when made; OK
// writes back, Cancel discards.
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ColourSpaceDialog : public QDialog {
    Q_OBJECT

public:
    explicit ColourSpaceDialog(QWidget* parent = nullptr);

    // Row 0 input, 1 output: text box and Select... usable only while the
    // row's "Use default" box is clear.
    void setActiveFields();
    // cmdOKCancel: 0 OK, 1 Cancel.
    void cmdOKCancel_Click(int index);
    void cmdBrowse_Click(int index);

protected:
    // Neither Escape nor Enter has a meaning here.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Form_Load();

    std::array<QGroupBox*, 2> frmColorSpace{};
    std::array<QLabel*, 2> Label1{};
    std::array<QCheckBox*, 2> chkUseDefault{};
    std::array<QLabel*, 2> Label2{};
    std::array<QLineEdit*, 2> txtColorspace{};
    std::array<QPushButton*, 2> cmdBrowse{};
    std::array<QPushButton*, 2> cmdOKCancel{};
    QString m_lastChoice;  // the file dialog starts here within one opening
};
