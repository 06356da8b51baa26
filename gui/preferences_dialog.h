// SPDX-License-Identifier: Apache-2.0
// Preferences: how the converter is run and where the viewer lies. Filled
// from the settings when made; OK writes back, Cancel and Escape discard.
#pragma once

#include <QDialog>
#include <array>

class Settings;

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    PreferencesDialog(Settings& settings, QWidget* parent = nullptr);

    // OK (and Enter): stores every control into the settings and closes.
    void accept() override;
    // browseButtons: 0 program, 1 viewer, 2 output folder.
    void browse(int index);

private:
    void loadFromSettings();

    Settings& m_settings;

    QLineEdit* converterLocationEdit = nullptr;
    std::array<QPushButton*, 3> browseButtons{};
    std::array<QRadioButton*, 4> formatButtons{};
    QLabel* qualityHint = nullptr;
    QScrollBar* qualitySlider = nullptr;
    QLabel* qualityLabel = nullptr;
    QCheckBox* keepQualityBox = nullptr;
    std::array<QLabel*, 2> otherLabels{};
    QLineEdit* suffixEdit = nullptr;
    QLineEdit* extraArgumentsEdit = nullptr;
    QCheckBox* timeStampBox = nullptr;
    QCheckBox* embedProfileBox = nullptr;
    QLineEdit* outputFolderEdit = nullptr;
    QComboBox* ifExistsBox = nullptr;
    QComboBox* depthBox = nullptr;
    QLineEdit* viewerEdit = nullptr;
    QCheckBox* launchViewerBox = nullptr;
};
