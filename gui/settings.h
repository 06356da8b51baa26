// SPDX-License-Identifier: Apache-2.0
// The front end's persistent settings and their INI file.
#pragma once

#include <QString>

class QWidget;

// The main window's seven adjustment sliders and two lock boxes, as the
// settings store sees them when it loads and saves.
//   slider index: 0 red, 1 green, 2 blue saturation; 3 shadows, 4 mid-tones,
//                 5 highlights brightness; 6 push processing (thousandths)
//   lock index:   0 brightness lock (sliders 3-5), 1 saturation lock (0-2);
//                 state 0 clear, 1 ticked
class SliderStateStore {
public:
    static constexpr int SliderCount = 7;
    static constexpr int LockCount = 2;

    virtual ~SliderStateStore() = default;

    virtual int sliderValue(int index) const = 0;
    virtual int sliderMinimum(int index) const = 0;
    virtual int sliderMaximum(int index) const = 0;
    // Called only with values inside the slider's range; must run the
    // slider's change handling exactly as a user's move does.
    virtual void setSliderValue(int index, int value) = 0;

    virtual int lockState(int index) const = 0;
    // Called only with 0 or 1.
    virtual void setLockState(int index, int state) = 0;
};

// What the converter does when an output's name is taken; the INI file and
// the converter's --if-exists hold the words of ifOutputExistsWord.
enum IfOutputExistsChoice { OutputOverwrite = 0, OutputSkip = 1, OutputUnique = 2 };
inline constexpr int kIfOutputExistsChoices = 3;

// "overwrite", "skip" or "unique"; "overwrite" for any other value.
QString ifOutputExistsWord(int choice);

// Every user choice that survives a restart. main() owns the one instance
// and hands it by reference to the main window, which hands it on to the
// dialogs and the batch. Members are read and written directly by them; only readFromDisk and
// saveToDisk touch the file. Integer members hold 16-bit values; the on/off
// ones hold check-box states (0 clear, 1 ticked).
class Settings {
public:
    Settings();

    QString TinctoraLocation;     // full path of the converter program
    QString ImageViewerLocation;  // viewer program, empty when none
    int LaunchInViewer = 0;       // 1: open each corrected image in the viewer
    int JPEGQuality = 92;         // 1..100, used when JPEGUseInputValue is 0
    int JPEGUseInputValue = 1;    // 1: keep the input JPEG's quality
    QString OutputNameString;     // suffix of output names
    QString CommandLineArgs;      // extra arguments, split by splitCommandLine
    int TransferTimeStamp = 0;    // 1: outputs take the inputs' time stamps
    int OutputFileFormat = 0;     // 0 JPEG, 1 BMP, 2 TIFF
    int useInputColorSpace = 0;   // 1: use the file inputColorSpace
    int useOutputColorSpace = 0;  // 1: use the file outputColorSpace
    QString inputColorSpace;      // custom input colour-space parameter file
    QString outputColorSpace;     // custom output colour-space parameter file
    int EmbedColourProfile = 0;   // 1: outputs of inputs without a colour profile get the output space's too
    QString WindowGeometry;       // the main window's size and place (base64), "" when not known
    int ShowPreview = 1;          // 0: the compact window without the preview
    int ShowHistogram = 1;        // 0: the preview without its histogram
    QString OutputFolder;         // absolute folder for every output, "" beside each picture
    int IfOutputExists = 0;       // an IfOutputExistsChoice: what a taken output name gets
    int useEmbeddedProfile = 0;   // 1: each photo's own ICC profile is its input space
    int OutputDepth = 0;          // bits per channel: 0 as the input has (no --depth), 8 or 16

    // Resets the members above (not the sliders or lock boxes) and the INI
    // path to their defaults.
    void setDefaults();

    // Loads the INI file, including the sliders and lock boxes of controls.
    // A missing file changes nothing and shows nothing. A value that cannot
    // be used asks the user (parent of the box: dialogParent) whether to go on.
    void readFromDisk(SliderStateStore& controls, QWidget* dialogParent = nullptr);

    // Writes the 23 keys of the settings and sliders, then the profile choice, the window's place and the preview's,
    // then where outputs go, what a taken name gets and the depth, taking the sliders and lock boxes from controls.
    // Returns false (after an error box) when the file could not be written.
    bool saveToDisk(const SliderStateStore& controls, QWidget* dialogParent = nullptr);

    // The INI file used by readFromDisk and saveToDisk; defaults to
    // defaultIniFilePath(). Tests point it at a temporary file.
    const QString& iniFile() const { return m_inifile; }
    void setIniFile(const QString& path) { m_inifile = path; }

private:
    QString m_inifile;
};
