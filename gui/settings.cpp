// SPDX-License-Identifier: Apache-2.0
#include "settings.h"

#include "message_boxes.h"
#include "ini_file.h"
#include "path_utils.h"
#include "path_utils.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// Both reading and saving use this section. With another name, the values in existing files would
// count as missing and the current ones would stay.
const QString kSection = QStringLiteral("General");

// A value that cannot be used; its text becomes the error's description.
struct SettingsError {
    // Thrown by toInteger and by the range checks in readFromDisk, which catches it around each
    // step and shows the text in its question.
    QString description;
};

// The usual decimal notation: blanks around it ignored, a fraction rounded to
// the nearest integer with halves to even, and a 16-bit signed result.
int toInteger(const QString& key, const QString& text)
{
    // Static, so the pattern is compiled once. It takes "92", " 7. ", ".5" and "+1e2", and refuses
    // an empty text, "0x10" and "1 2".
    static const QRegularExpression decimal(
        QStringLiteral(R"(^[ \t]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)[ \t]*$)"));
    const QRegularExpressionMatch match = decimal.match(text);
    bool ok = false;
    // A number too large for a double, such as 1e999, matches the pattern but leaves ok false, so
    // it is reported as not a number.
    const double number = match.hasMatch() ? match.captured(1).toDouble(&ok) : 0.0;
    if (!ok)
        throw SettingsError{QStringLiteral("%1: \"%2\" is not a number").arg(key, text)};
    // So 2.5 becomes 2 and 3.5 becomes 4.
    const double rounded = std::nearbyint(number);  // the default rounding mode takes halves to even
    // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768
    // and is refused. It must come before the cast, which is undefined for a double that does not
    // fit an int.
    if (!(rounded >= -32768.0 && rounded <= 32767.0))
        throw SettingsError{QStringLiteral("%1: %2 is outside -32768 to 32767").arg(key, text)};
    return static_cast<int>(rounded);
}

// A version of 1.4.2 becomes "1.42". A part that is not there counts as 0, so 1.4 becomes "1.40".
QString versionText()
{
    // "major.minor" with the revision written directly behind the minor number.
    const QStringList parts = QStringLiteral(TINCTORA_GUI_VERSION).split(QLatin1Char('.'));
    return QStringLiteral("%1.%2%3").arg(parts.value(0, QStringLiteral("0")), parts.value(1, QStringLiteral("0")),
                                         parts.value(2, QStringLiteral("0")));
}

// The output folder as stored: only an absolute path of one line is used
// (the converter runs in a folder of its own, so a relative one would land
// somewhere unexpected); anything else means beside each picture.
QString usableOutputFolder(const QString& text)
{
    // A line break, a tab or a NUL anywhere makes the whole text unusable; it is not cut at that
    // place.
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return {};
    // An empty text is not absolute either and stays empty. cleanPath turns "/a//b/../c/" into
    // "/a/c".
    return QDir::isAbsolutePath(text) ? QDir::cleanPath(text) : QString();
}

// The place in this array is the slider index of SliderStateStore, so the order must follow that
// numbering. A new slider needs its key here too, as an entry left out would be a null pointer.
constexpr const char* kSliderKeys[SliderStateStore::SliderCount] = {
    "Saturation_Red", "Saturation_Green", "Saturation_Blue", "Gamma_Shadows",
    "Gamma_midTones", "Gamma_Highlights", "Push_Process_Stops"};

}  // namespace

// The text members and the INI path have no initial values in the class, so they get them here.
Settings::Settings()
{
    setDefaults();
}

// The INI path is reset as well, so a path given with setIniFile must be set again after this
// call.
void Settings::setDefaults()
{
    // By default the converter is looked for in the application's own folder.
    const QString folder = withTrailingSlash(applicationFolder());
    TinctoraLocation = folder + QStringLiteral("tinctora");
    ImageViewerLocation.clear();
    LaunchInViewer = 0;
    JPEGQuality = 92;
    JPEGUseInputValue = 1;
    OutputNameString = QStringLiteral("_fixed");
    CommandLineArgs = QStringLiteral("-v3");
    TransferTimeStamp = 0;
    EmbedColourProfile = 0;
    OutputFileFormat = 0;
    useInputColorSpace = 0;
    useOutputColorSpace = 0;
    inputColorSpace.clear();
    outputColorSpace.clear();
    WindowGeometry.clear();
    ShowPreview = 1;
    ShowHistogram = 1;
    OutputFolder.clear();
    IfOutputExists = OutputOverwrite;
    useEmbeddedProfile = 0;
    OutputDepth = 0;
    m_inifile = defaultIniFilePath();
}

// Values are applied one by one as they are read, and nothing is undone. After a "No" the values
// read so far stay in force and those of the later steps keep what they had.
void Settings::readFromDisk(SliderStateStore& controls, QWidget* dialogParent)
{
    // True when the user wants to go on. Only the step loop acts on the answer.
    auto askToContinue = [&](const QString& description) {
        return showMessageBox(dialogParent, QMessageBox::Question, QStringLiteral("Error"),
                              QStringLiteral("Error reading settings: \n") + description
                                  + QStringLiteral("\nContinue trying to read settings?"),
                              QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    };

    if (!fileExists(m_inifile))
        return;

    IniFile ini;
    QString loadError;
    if (!ini.load(m_inifile, nullptr, &loadError)) {
        askToContinue(loadError);  // nothing can be read, whatever the answer
        return;
    }

    // An empty optional means that the key is missing, which the readers below tell apart from a
    // key with an empty text.
    auto value = [&](const char* key) { return ini.value(kSection, QString::fromLatin1(key)); };

    // A text member takes the stored text even when it is empty, so that a
    // cleared entry stays cleared; a missing key keeps the current value.
    auto readText = [&](const char* key, QString& member) {
        if (const std::optional<QString> text = value(key))
            member = *text;
    };
    // Unlike a text, an empty entry counts as missing here, because it holds no number. When
    // toInteger throws, the assignment is not reached and the member keeps its value.
    auto readInteger = [&](const char* key, int& member) {
        const std::optional<QString> text = value(key);
        if (text && !text->isEmpty())
            member = toInteger(QString::fromLatin1(key), *text);
    };
    // A word that is not one of the three falls back to overwriting, today's
    // behaviour, without a question: nothing the user typed is lost by it.
    auto readIfOutputExists = [&] {
        const std::optional<QString> text = value("IfOutputExists");
        if (!text)
            return;
        IfOutputExists = OutputOverwrite;
        // Comparing with ifOutputExistsWord keeps reading and saving on one spelling. Case does
        // not matter: "Skip" gives 1.
        for (int choice = 0; choice < kIfOutputExistsChoices; ++choice)
            if (text->compare(ifOutputExistsWord(choice), Qt::CaseInsensitive) == 0)
                IfOutputExists = choice;
    };
    // The depth is passed to the converter as --depth: a value it would
    // refuse is asked about like any other number that cannot be used.
    auto readDepth = [&] {
        // The value is checked before it is stored, so after a refused one, such as 12,
        // OutputDepth is what it was before.
        const std::optional<QString> text = value("OutputDepth");
        if (!text || text->isEmpty())
            return;
        const int depth = toInteger(QStringLiteral("OutputDepth"), *text);
        if (depth != 0 && depth != 8 && depth != 16)
            throw SettingsError{
                QStringLiteral("OutputDepth: %1 is not a depth (0 as the input, 8 or 16)").arg(depth)};
        OutputDepth = depth;
    };
    // Used for all seven sliders; a missing or empty entry leaves the slider where it is.
    auto readSlider = [&](int index) {
        const char* key = kSliderKeys[index];
        const std::optional<QString> text = value(key);
        if (!text || text->isEmpty())
            return;
        const int position = toInteger(QString::fromLatin1(key), *text);
        // The limits come from the controls themselves, so a slider whose range changes needs no
        // change here. setSliderValue may only be called with a position inside them, hence the
        // test before it.
        const int minimum = controls.sliderMinimum(index);
        const int maximum = controls.sliderMaximum(index);
        if (position < minimum || position > maximum)
            throw SettingsError{QStringLiteral("%1: %2 is outside the slider's range %3 to %4")
                                    .arg(QString::fromLatin1(key))
                                    .arg(position)
                                    .arg(minimum)
                                    .arg(maximum)};
        controls.setSliderValue(index, position);
    };
    // A missing or empty entry leaves the lock clear, whatever it was before the load, because an
    // earlier step has cleared both.
    auto readLock = [&](const char* key, int index) {
        const std::optional<QString> text = value(key);
        if (!text || text->isEmpty())
            return;
        const int state = toInteger(QString::fromLatin1(key), *text);
        // setLockState accepts nothing but these two states.
        if (state != 0 && state != 1)
            throw SettingsError{
                QStringLiteral("%1: %2 is not a check-box state (0 or 1)").arg(QString::fromLatin1(key)).arg(state)};
        controls.setLockState(index, state);
    };

    // The order of the steps matters: both locks are cleared, sliders 0 to 5 are restored, and
    // only then are the locks set as stored. Slider 6 belongs to no lock and can follow them. The
    // steps hold references to the local lambdas and to the INI data, so they must not outlive
    // this call.
    const std::function<void()> steps[] = {
        [&] { readText("TinctoraLocation", TinctoraLocation); },
        [&] { readText("ImageViewerLocation", ImageViewerLocation); },
        [&] { readInteger("LaunchInViewer", LaunchInViewer); },
        [&] { readInteger("JPEGQuality", JPEGQuality); },
        [&] { readInteger("JPEGUseInputValue", JPEGUseInputValue); },
        [&] { readText("OutputNameString", OutputNameString); },
        [&] { readText("CommandLineArgs", CommandLineArgs); },
        // Clear the locks first: a ticked lock would copy each restored
        // slider onto the rest of its group.
        [&] {
            controls.setLockState(0, 0);
            controls.setLockState(1, 0);
        },
        [&] { readSlider(0); },
        [&] { readSlider(1); },
        [&] { readSlider(2); },
        [&] { readSlider(3); },
        [&] { readSlider(4); },
        [&] { readSlider(5); },
        [&] { readLock("Lock_Sliders_Gamma", 0); },
        [&] { readLock("Lock_Sliders_Saturation", 1); },
        [&] { readSlider(6); },
        [&] { readInteger("OutputFileFormat", OutputFileFormat); },
        [&] { readInteger("TransferTimeStamp", TransferTimeStamp); },
        [&] { readInteger("useInputColorSpace", useInputColorSpace); },
        [&] { readInteger("useOutputColorSpace", useOutputColorSpace); },
        [&] { readText("inputColorSpace", inputColorSpace); },
        [&] { readText("outputColorSpace", outputColorSpace); },
        [&] { readInteger("EmbedColourProfile", EmbedColourProfile); },
        [&] { readText("WindowGeometry", WindowGeometry); },
        [&] { readInteger("ShowPreview", ShowPreview); },
        [&] { readInteger("ShowHistogram", ShowHistogram); },
        [&] {
            // A stored folder that cannot be used clears the member without a question; a missing
            // key keeps the current folder.
            if (const std::optional<QString> text = value("OutputFolder"))
                OutputFolder = usableOutputFolder(*text);
        },
        readIfOutputExists,
        [&] { readInteger("useEmbeddedProfile", useEmbeddedProfile); },
        readDepth,
    };

    // Each step has its own try, so a bad value costs only that step when the user chooses to go
    // on.
    for (const auto& step : steps) {
        try {
            step();
        } catch (const SettingsError& error) {
            if (!askToContinue(error.description))
                return;
        }
    }
}

// The file is loaded first and the current values are set over what it holds. When loading fails,
// nothing is written. Either failure ends in the one error box below.
bool Settings::saveToDisk(const SliderStateStore& controls, QWidget* dialogParent)
{
    IniFile ini;
    int errorCode = 0;
    QString errorText;
    bool ok = ini.load(m_inifile, &errorCode, &errorText);
    if (ok) {
        auto put = [&](const char* key, const QString& text) { ini.setValue(kSection, QString::fromLatin1(key), text); };
        auto putNumber = [&](const char* key, int number) { put(key, QString::number(number)); };

        // Written on each save, but not read back by readFromDisk.
        put("Version", versionText());
        put("TinctoraLocation", TinctoraLocation);
        put("ImageViewerLocation", ImageViewerLocation);
        putNumber("LaunchInViewer", LaunchInViewer);
        putNumber("JPEGQuality", JPEGQuality);
        putNumber("JPEGUseInputValue", JPEGUseInputValue);
        put("OutputNameString", OutputNameString);
        put("CommandLineArgs", CommandLineArgs);
        putNumber("Saturation_Red", controls.sliderValue(0));
        putNumber("Saturation_Green", controls.sliderValue(1));
        putNumber("Saturation_Blue", controls.sliderValue(2));
        putNumber("Gamma_Shadows", controls.sliderValue(3));
        putNumber("Gamma_MidTones", controls.sliderValue(4));
        putNumber("Gamma_Highlights", controls.sliderValue(5));
        // Lock 1 is saturation and lock 0 is gamma; these pairs must match the readLock steps, or
        // the two boxes would trade states at the next start.
        putNumber("Lock_Sliders_Saturation", controls.lockState(1));
        putNumber("Lock_Sliders_Gamma", controls.lockState(0));
        putNumber("Push_Process_Stops", controls.sliderValue(6));
        putNumber("OutputFileFormat", OutputFileFormat);
        putNumber("TransferTimeStamp", TransferTimeStamp);
        putNumber("useInputColorSpace", useInputColorSpace);
        putNumber("useOutputColorSpace", useOutputColorSpace);
        put("inputColorSpace", inputColorSpace);
        put("outputColorSpace", outputColorSpace);
        putNumber("EmbedColourProfile", EmbedColourProfile);
        put("WindowGeometry", WindowGeometry);
        putNumber("ShowPreview", ShowPreview);
        putNumber("ShowHistogram", ShowHistogram);
        put("OutputFolder", OutputFolder);
        // Stored as a word, so the file does not depend on the numbers of the enum. A value
        // outside the enum is saved as "overwrite".
        put("IfOutputExists", ifOutputExistsWord(IfOutputExists));
        putNumber("useEmbeddedProfile", useEmbeddedProfile);
        putNumber("OutputDepth", OutputDepth);
        ok = ini.save(m_inifile, &errorCode, &errorText);
    }
    // A failed load arrives here too, with the code and text that load supplied.
    if (!ok) {
        showMessageBox(dialogParent, QMessageBox::NoIcon, QStringLiteral("Error %1").arg(errorCode),
                       QStringLiteral("Error saving settings: \n") + errorText);
    }
    return ok;
}

// readFromDisk runs through the choices with this function to turn a word back into its number, so
// each choice needs a word of its own. With two alike, the later one would win.
QString ifOutputExistsWord(int choice)
{
    switch (choice) {
    case OutputSkip:
        return QStringLiteral("skip");
    case OutputUnique:
        return QStringLiteral("unique");
    default:
        return QStringLiteral("overwrite");
    }
}
