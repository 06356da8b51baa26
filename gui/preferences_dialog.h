// Preferences: how the converter is run and where the viewer lies. Filled
// from mySettings() when made; OK writes back, Cancel and Escape discard.
#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    explicit PreferencesDialog(QWidget* parent = nullptr);

    // cmdOKCancel: 0 OK, 1 Cancel. cmdBrowse: 0 program, 1 viewer.
    void cmdOKCancel_Click(int index);
    void cmdBrowse_Click(int index);

private:
    void Form_Load();

    QLineEdit* txtTinctoraLocation = nullptr;
    std::array<QPushButton*, 2> cmdBrowse{};
    std::array<QRadioButton*, 3> optOutputFormat{};
    QLabel* Label1 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QLabel* lblJPEGQuality = nullptr;
    QCheckBox* chkJPEGUseInputValue = nullptr;
    std::array<QLabel*, 2> Label2{};
    QLineEdit* txtAppendString = nullptr;
    QLineEdit* txtCommandLineArgs = nullptr;
    QCheckBox* chkTimeStamp = nullptr;
    QLineEdit* txtImageViewer = nullptr;
    QCheckBox* chkLaunchInViewer = nullptr;
    std::array<QPushButton*, 2> cmdOKCancel{};
};
