// SPDX-License-Identifier: Apache-2.0
// Colour spaces: the converter's built-in spaces, or files of the user's own
// (ICC profiles or text parameter files), for input and output, and whether
// each photo's own profile comes first. Filled from the settings when made;
// OK writes back, Cancel discards.
#pragma once

#include <QDialog>
#include <array>

class Settings;

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class ColourSpaceDialog : public QDialog {
    Q_OBJECT

public:
    ColourSpaceDialog(Settings& settings, QWidget* parent = nullptr);

    // Row 0 input, 1 output: text box and Select... usable only while the
    // row's "Use default" box is clear.
    void setActiveFields();
    // OK (and Enter): stores both rows into the settings and closes.
    void accept() override;
    void browse(int index);

private:
    void loadFromSettings();
    void showFileSummary(int index);

    Settings& m_settings;

    std::array<QGroupBox*, 2> rowFrames{};
    std::array<QLabel*, 2> descriptions{};
    std::array<QCheckBox*, 2> useBuiltInBoxes{};
    std::array<QLabel*, 2> customLabels{};
    std::array<QLineEdit*, 2> pathEdits{};
    std::array<QPushButton*, 2> selectButtons{};
    std::array<QLabel*, 2> fileSummaries{};  // what the named file is
    QCheckBox* ownProfileBox = nullptr;
    QString m_lastChoice;  // the file dialog starts here within one opening
};
