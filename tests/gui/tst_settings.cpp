// SPDX-License-Identifier: Apache-2.0
// The settings store and its INI file, with the window's sliders and lock
// boxes stood in by a small recorder.
#include "message_boxes.h"
#include "ini_file.h"
#include "settings.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Sliders and lock boxes with the main window's ranges and design values;
// every change is logged so that the order of restoring can be checked.
class FakeControls : public SliderStateStore {
public:
    // Indexes 0 to 2 are the saturation sliders, 3 to 5 the gamma ones and 6 the push slider, in
    // the order of the INI keys. The loader gets its limits from here, so the test rows depend on
    // them: Saturation_Red=50 is refused because 50 lies below 100.
    static constexpr int kMinimum[SliderCount] = {100, 100, 100, 500, 500, 500, 0};
    static constexpr int kMaximum[SliderCount] = {3000, 3000, 3000, 2000, 2000, 2000, 8000};

    // Tests count on these start values: a slider that loading leaves alone still reads 1000, as
    // in emptyValues().
    int slider[SliderCount] = {1000, 1000, 1000, 1000, 1000, 1000, 0};
    // Index 0 belongs to Lock_Sliders_Gamma, index 1 to Lock_Sliders_Saturation. Both start
    // ticked, so a lock that reads 0 after a load was really cleared.
    int lock[LockCount] = {1, 1};
    QStringList log;

    int sliderValue(int index) const override { return slider[index]; }
    int sliderMinimum(int index) const override { return kMinimum[index]; }
    int sliderMaximum(int index) const override { return kMaximum[index]; }
    // Stores the value without clamping it to the range, so a value the loader should have refused
    // would show up in the log as it is.
    void setSliderValue(int index, int value) override
    {
        slider[index] = value;
        log << QStringLiteral("slider%1=%2").arg(index).arg(value);
    }
    int lockState(int index) const override { return lock[index]; }
    void setLockState(int index, int state) override
    {
        lock[index] = state;
        log << QStringLiteral("lock%1=%2").arg(index).arg(state);
    }
};

// The exact order in which a new file is written; newFileRoundTrip() compares against it. Other
// tests use its size plus one for the section line, so 31 keys make 32 lines. A key added to the
// store has to be added here at its place.
const QStringList kKeyOrder{
    "Version", "TinctoraLocation", "ImageViewerLocation", "LaunchInViewer", "JPEGQuality",
    "JPEGUseInputValue", "OutputNameString", "CommandLineArgs", "Saturation_Red", "Saturation_Green",
    "Saturation_Blue", "Gamma_Shadows", "Gamma_MidTones", "Gamma_Highlights", "Lock_Sliders_Saturation",
    "Lock_Sliders_Gamma", "Push_Process_Stops", "OutputFileFormat", "TransferTimeStamp", "useInputColorSpace",
    "useOutputColorSpace", "inputColorSpace", "outputColorSpace",
    "EmbedColourProfile", "WindowGeometry", "ShowPreview", "ShowHistogram",
    "OutputFolder", "IfOutputExists", "useEmbeddedProfile", "OutputDepth"};  // after the 23 keys: the profile choice, the window's place, the preview, its histogram, where outputs go, each photo's own profile, the depth

// Every member except the INI path, for comparisons in one step.
QStringList members(const Settings& s)
{
    // The order has to match the literal list in defaults(). Numbers are turned into text so that
    // one list comparison covers all of them and a mismatch is reported by its index.
    return {s.TinctoraLocation,  s.ImageViewerLocation,
            QString::number(s.LaunchInViewer),     QString::number(s.JPEGQuality),
            QString::number(s.JPEGUseInputValue),  s.OutputNameString,
            s.CommandLineArgs,                     QString::number(s.TransferTimeStamp),
            QString::number(s.OutputFileFormat),   QString::number(s.useInputColorSpace),
            QString::number(s.useOutputColorSpace), s.inputColorSpace,
            s.outputColorSpace,                    QString::number(s.EmbedColourProfile),
            QString::number(s.ShowPreview),        QString::number(s.ShowHistogram),
            s.OutputFolder,                        QString::number(s.IfOutputExists),
            QString::number(s.useEmbeddedProfile), QString::number(s.OutputDepth)};
}

// Accepts both LF and CR LF and drops blank lines, so line counts in the tests cover non-blank
// lines. A file that can't be opened gives an empty list, which then fails the checks on its
// content.
QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts);
}

}  // namespace

// Qt Test calls init() before each test function and again before each data row, so no INI file is
// carried over from one case to the next. A slot ending in _data fills the table for the slot of
// the same name without that ending.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void defaults();
    void missingFileChangesNothing();
    void newFileRoundTrip();
    void namesMatchWithoutRegardToCase();
    void existingFileKeepsUnknownEntries();
    void locksClearedBeforeSlidersAndRestoredAfter();
    void emptyValues();
    void longValueIsCut();
    void valuesAreTrimmedAndStayOnOneLine();
    void outputChoicesFallBackToTheDefault_data();
    void outputChoicesFallBackToTheDefault();
    void depthValues_data();
    void depthValues();
    void integerConversion_data();
    void integerConversion();
    void loadErrorFlow_data();
    void loadErrorFlow();
    void unreadableFileEndsLoading();
    void saveFailureIsReported();
    void iniLocation_data();
    void iniLocation();
    void iniLocationFollowsEnvironment();
    void iniValueAndTrimLineEnds_data();
    void iniValueAndTrimLineEnds();

private:
    QString writeIni(const QByteArray& content);

    // Owns the folder; replacing or destroying the object removes the folder with all its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path inside m_dir. init() sets the path but creates no file, which is what
    // missingFileChangesNothing() relies on.
    QString m_ini;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so no test runs against a folder that
    // doesn't exist.
    QVERIFY(m_dir->isValid());
    m_ini = m_dir->filePath("tinctora.ini");
}

// Writes the bytes as given, replacing any earlier content, so rows can hold CR, control
// characters or odd blanks. The QFile closes when the function returns, which puts the content on
// disk before Settings reads it.
QString TestSettings::writeIni(const QByteArray& content)
{
    QFile file(m_ini);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(content);
    return m_ini;
}

// Checks that the constructor and setDefaults() agree. The program's location is derived from the
// folder of the running test, so it can't be a fixed text.
void TestSettings::defaults()
{
    Settings settings;
    QCOMPARE(members(settings),
             (QStringList{QCoreApplication::applicationDirPath() + "/tinctora", "", "0", "92", "1", "_fixed", "-v3",
                          "0", "0", "0", "0", "", "", "0", "1", "1", "", "0", "0", "0"}));
    settings.JPEGQuality = 10;
    settings.ShowPreview = 0;
    settings.ShowHistogram = 0;
    settings.setDefaults();
    QCOMPARE(settings.JPEGQuality, 92);
    QCOMPARE(settings.ShowPreview, 1);
    QCOMPARE(settings.ShowHistogram, 1);
}

// A first start without a file is no error: no question is asked, the locks aren't cleared, and
// reading doesn't create the file.
void TestSettings::missingFileChangesNothing()
{
    MessageBoxRecorder boxes;
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    settings.readFromDisk(controls);
    QCOMPARE(members(settings), members(Settings()));
    QVERIFY(controls.log.isEmpty());
    QVERIFY(boxes.messages().isEmpty());
    QVERIFY(!QFile::exists(m_ini));
}

// Saves once, checks the raw text of the file, then loads it into fresh objects. The members set
// here differ from their defaults, so a key that is not written or not read back shows up in the
// comparison.
void TestSettings::newFileRoundTrip()
{
    Settings saved;
    saved.setIniFile(m_dir->filePath("new folder/tinctora.ini"));  // the folder is created
    saved.TinctoraLocation = "/opt/my tools/tinctora";
    saved.ImageViewerLocation = "/usr/bin/viewer";
    saved.LaunchInViewer = 1;
    saved.JPEGQuality = 75;
    saved.JPEGUseInputValue = 0;
    saved.OutputNameString = "_srgb";
    // The inner quotes and the blank in the path have to come back unchanged; the value is not to
    // be taken as a quoted string.
    saved.CommandLineArgs = "-v7 -i\"/a b/c.txt\"";
    saved.TransferTimeStamp = 1;
    saved.OutputFileFormat = 2;
    saved.useInputColorSpace = 1;
    saved.useOutputColorSpace = 1;
    saved.inputColorSpace = "/spaces/in put.txt";
    saved.outputColorSpace = "/spaces/out.txt";
    saved.EmbedColourProfile = 1;
    saved.ShowPreview = 0;
    saved.ShowHistogram = 0;
    saved.OutputFolder = "/media/fixed photos";
    saved.IfOutputExists = OutputUnique;
    saved.OutputDepth = 16;
    FakeControls savedControls;
    // All positions lie within the ranges of FakeControls, and several sit right on a limit: 3000,
    // 500, 2000 and 8000. Loading them back shows that the limits themselves are accepted.
    const int positions[SliderStateStore::SliderCount] = {1200, 900, 3000, 500, 1500, 2000, 8000};
    // Copied straight into the array rather than through setSliderValue(), which would fill the
    // log.
    std::copy(std::begin(positions), std::end(positions), savedControls.slider);
    savedControls.lock[0] = 0;  // brightness lock clear, saturation lock ticked

    MessageBoxRecorder boxes;
    QVERIFY(saved.saveToDisk(savedControls));

    const QStringList lines = fileLines(saved.iniFile());
    QCOMPARE(lines.value(0), QStringLiteral("[General]"));
    QStringList keys;
    for (const QString& line : lines.mid(1))
        keys << line.section('=', 0, 0);
    QCOMPARE(keys, kKeyOrder);
    QVERIFY(lines.contains("Version=1.40"));
    QVERIFY(lines.contains("Saturation_Red=1200"));
    QVERIFY(lines.contains("TinctoraLocation=/opt/my tools/tinctora"));
    // This choice is stored as a word, while the depth below is stored as a plain number.
    QVERIFY(lines.contains("IfOutputExists=unique"));
    QVERIFY(lines.contains("OutputDepth=16"));

    Settings loaded;
    loaded.setIniFile(saved.iniFile());
    FakeControls loadedControls;
    loadedControls.slider[4] = 700;  // the mid-tones key differs from the loader's name in case only
    loaded.readFromDisk(loadedControls);
    QCOMPARE(members(loaded), members(saved));
    for (int i = 0; i < SliderStateStore::SliderCount; ++i)
        QCOMPARE(loadedControls.slider[i], positions[i]);
    // The two locks were saved with different states, so swapped keys would be noticed here.
    QCOMPARE(loadedControls.lock[0], 0);
    QCOMPARE(loadedControls.lock[1], 1);
    QVERIFY(boxes.messages().isEmpty());
}

// Section and key names are matched without regard to case on both paths, reading and saving. The
// value 1500 lies within the 500 to 2000 allowed for slider 4.
void TestSettings::namesMatchWithoutRegardToCase()
{
    writeIni("[GENERAL]\ngamma_MIDTONES=1500\nJPEGQUALITY=50\noutputnamestring=_x\n");
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    settings.readFromDisk(controls);
    QCOMPARE(controls.slider[4], 1500);
    QCOMPARE(settings.JPEGQuality, 50);
    QCOMPARE(settings.OutputNameString, QStringLiteral("_x"));

    // Saving replaces those entries in place instead of adding twins.
    QVERIFY(settings.saveToDisk(controls));
    const QStringList lines = fileLines(m_ini);
    QCOMPARE(lines.filter(QRegularExpression("^gamma_midtones=", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    QCOMPARE(lines.filter(QRegularExpression("^\\[general\\]", QRegularExpression::CaseInsensitiveOption)).size(), 1);
    // The three keys already in the file are reused and the other 28 added, which makes 31 keys
    // and one section line. A twin of any key would raise the count.
    QCOMPARE(lines.size(), kKeyOrder.size() + 1);  // the section and every key once
}

// Saving edits the file rather than writing it anew: comments, other sections and keys unknown to
// the store stay.
void TestSettings::existingFileKeepsUnknownEntries()
{
    writeIni("; my notes\n[General]\nCommandLineArgs=-v1\nMyOwnKey=kept\n\n[Other]\nk=v\n");
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    settings.readFromDisk(controls);
    QCOMPARE(settings.CommandLineArgs, QStringLiteral("-v1"));
    settings.CommandLineArgs = "-v2";
    QVERIFY(settings.saveToDisk(controls));

    const QStringList lines = fileLines(m_ini);
    QVERIFY(lines.contains("; my notes"));
    QVERIFY(lines.contains("[Other]"));
    QVERIFY(lines.contains("k=v"));
    // The replaced key keeps its place before the unknown one; new keys follow.
    const qsizetype replaced = lines.indexOf("CommandLineArgs=-v2");
    const qsizetype unknown = lines.indexOf("MyOwnKey=kept");
    const qsizetype added = lines.indexOf("Version=1.40");
    // indexOf() gives -1 for a line that isn't there, and -1 would pass the order check below as
    // the smallest position. So presence is checked first.
    QVERIFY(replaced >= 0 && unknown >= 0 && added >= 0);
    QVERIFY(replaced < unknown && unknown < added);
    IniFile ini;
    QVERIFY(ini.load(m_ini));
    // Read back through the parser, to show that the unknown key is still within its own section
    // and not just somewhere in the file.
    QCOMPARE(ini.value("General", "MyOwnKey"), QStringLiteral("kept"));
}

// The order comes from the loader, not from the file: the file names the saturation lock first,
// yet lock 0 is restored before lock 1. Both locks are cleared, the saturation sliders are set,
// the locks get their stored states, and the push slider follows last. The gamma sliders have no
// keys here and so leave no trace in the log.
void TestSettings::locksClearedBeforeSlidersAndRestoredAfter()
{
    writeIni("[General]\nSaturation_Red=1200\nSaturation_Green=900\nSaturation_Blue=1000\n"
             "Lock_Sliders_Saturation=1\nLock_Sliders_Gamma=0\nPush_Process_Stops=1500\n");
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    settings.readFromDisk(controls);
    QCOMPARE(controls.log, (QStringList{"lock0=0", "lock1=0", "slider0=1200", "slider1=900", "slider2=1000",
                                        "lock0=0", "lock1=1", "slider6=1500"}));
}

void TestSettings::emptyValues()
{
    // A cleared text stays cleared; a missing key keeps the default; an empty
    // number is left alone.
    writeIni("[General]\nCommandLineArgs=\nOutputNameString=   \nJPEGQuality=\nSaturation_Red=\n");
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    MessageBoxRecorder boxes;
    settings.readFromDisk(controls);
    // A null and an empty QString compare as equal, so this holds for either.
    QCOMPARE(settings.CommandLineArgs, QString());
    // The value was three blanks; trimming leaves nothing, and that counts as a cleared text, not
    // as a missing key.
    QCOMPARE(settings.OutputNameString, QString());
    QCOMPARE(settings.JPEGQuality, 92);
    QCOMPARE(settings.ImageViewerLocation, QString());
    QCOMPARE(settings.TinctoraLocation, Settings().TinctoraLocation);
    QCOMPARE(controls.slider[0], 1000);
    QVERIFY(boxes.messages().isEmpty());

    // And the cleared texts survive a save and a second start.
    QVERIFY(settings.saveToDisk(controls));
    // This works because saving writes the key with nothing after the equals sign. If it left the
    // key out, the defaults "-v3" and "_fixed" would return at the next start.
    Settings again;
    again.setIniFile(m_ini);
    again.readFromDisk(controls);
    QCOMPARE(again.CommandLineArgs, QString());
    QCOMPARE(again.OutputNameString, QString());
}

// Saves 9000 characters and gets 8191 back. The check covers save and load together, so it doesn't
// tell which of the two makes the cut.
void TestSettings::longValueIsCut()
{
    QString longText;
    for (int i = 0; i < 9000; ++i)
        longText.append(QChar(u'a' + i % 26));
    Settings settings;
    settings.setIniFile(m_ini);
    settings.CommandLineArgs = longText;
    FakeControls controls;
    QVERIFY(settings.saveToDisk(controls));
    Settings loaded;
    loaded.setIniFile(m_ini);
    loaded.readFromDisk(controls);
    QCOMPARE(loaded.CommandLineArgs.size(), 8191);
    QCOMPARE(loaded.CommandLineArgs, longText.left(8191));
}

// An entry takes exactly one line in the file, whatever the member holds; blanks at both ends are
// lost on the way.
void TestSettings::valuesAreTrimmedAndStayOnOneLine()
{
    Settings settings;
    settings.setIniFile(m_ini);
    settings.OutputNameString = "  _padded  ";
    // Written as it is, the line feed would begin a second TinctoraLocation entry. It has to
    // become a blank, so that the rest stays part of this value and the real location is read back
    // unchanged.
    settings.ImageViewerLocation = "/usr/bin/view\nTinctoraLocation=/tmp/evil";
    // Letters outside ASCII have to survive the trip through the file.
    settings.inputColorSpace = QString::fromUtf8("/räume/farbe.txt");
    FakeControls controls;
    QVERIFY(settings.saveToDisk(controls));
    QCOMPARE(fileLines(m_ini).size(), kKeyOrder.size() + 1);

    Settings loaded;
    loaded.setIniFile(m_ini);
    loaded.readFromDisk(controls);
    QCOMPARE(loaded.OutputNameString, QStringLiteral("_padded"));
    QCOMPARE(loaded.ImageViewerLocation, QStringLiteral("/usr/bin/view TinctoraLocation=/tmp/evil"));
    QCOMPARE(loaded.TinctoraLocation, settings.TinctoraLocation);
    QCOMPARE(loaded.inputColorSpace, QString::fromUtf8("/räume/farbe.txt"));
}

// Each row's lines are put between two ordinary keys. A bad word gives overwrite and a bad folder
// gives the empty text, in both cases instead of the value held before.
void TestSettings::outputChoicesFallBackToTheDefault_data()
{
    QTest::addColumn<QByteArray>("lines");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<int>("ifExists");
    QTest::newRow("skip") << QByteArray("OutputFolder=/data/out\nIfOutputExists=skip\n") << "/data/out"
                          << int(OutputSkip);
    QTest::newRow("any case, folder tidied") << QByteArray("OutputFolder=/data//out/\nIfOutputExists=UNIQUE\n")
                                             << "/data/out" << int(OutputUnique);
    // A key that is missing keeps what was there ("/before", skip).
    QTest::newRow("unknown word") << QByteArray("IfOutputExists=replace\n") << "/before" << int(OutputOverwrite);
    // The digits are treated like any unknown word; the number behind an enum value is not
    // accepted in the file.
    QTest::newRow("number instead of word") << QByteArray("IfOutputExists=2\n") << "/before" << int(OutputOverwrite);
    QTest::newRow("empty word") << QByteArray("IfOutputExists=\n") << "/before" << int(OutputOverwrite);
    QTest::newRow("relative folder") << QByteArray("OutputFolder=out\n") << "" << int(OutputSkip);
    QTest::newRow("option-like folder") << QByteArray("OutputFolder=--help\n") << "" << int(OutputSkip);
    // The hexadecimal escape ends before the "o", which is no hexadecimal digit. A text starting
    // with a letter from a to f would be swallowed by the escape.
    QTest::newRow("control character") << QByteArray("OutputFolder=/data/\x01out\n") << "" << int(OutputSkip);
    // Loading checks the form of the path and not whether the folder exists, so a drive that is
    // unplugged at the moment doesn't lose its setting.
    QTest::newRow("folder that is not there is kept")
        << QByteArray("OutputFolder=/media/unplugged\n") << "/media/unplugged" << int(OutputSkip);
}

void TestSettings::outputChoicesFallBackToTheDefault()
{
    QFETCH(QByteArray, lines);
    QFETCH(QString, folder);
    QFETCH(int, ifExists);
    writeIni("[General]\nJPEGQuality=50\n" + lines + "ShowPreview=0\n");
    MessageBoxRecorder boxes;
    Settings settings;
    settings.setIniFile(m_ini);
    // Both values differ from the fallbacks, the empty folder and overwrite. That lets the rows
    // tell a kept value from one that fell back.
    settings.OutputFolder = "/before";
    settings.IfOutputExists = OutputSkip;
    FakeControls controls;
    settings.readFromDisk(controls);
    // These two keys fall back silently, unlike a bad number, which brings up a question.
    QVERIFY(boxes.messages().isEmpty());
    QCOMPARE(settings.OutputFolder, folder);
    QCOMPARE(settings.IfOutputExists, ifExists);
    QCOMPARE(settings.JPEGQuality, 50);  // the keys around them are read as usual
    QCOMPARE(settings.ShowPreview, 0);
}

// Only 0, 8 and 16 pass in these rows; 12 is a proper number and is still refused, so the check is
// on the set of values and not on a range.
void TestSettings::depthValues_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");  // -1: refused with a question, the value before kept
    QTest::newRow("as the input") << QByteArray("0") << 0;
    QTest::newRow("8") << QByteArray("8") << 8;
    QTest::newRow("16, blanks around") << QByteArray(" 16 ") << 16;
    QTest::newRow("empty keeps") << QByteArray("") << 16;
    QTest::newRow("12 is no depth") << QByteArray("12") << -1;
    QTest::newRow("negative") << QByteArray("-8") << -1;
    QTest::newRow("word") << QByteArray("sixteen") << -1;
}

void TestSettings::depthValues()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    writeIni("[General]\nOutputDepth=" + text + "\n");
    Settings settings;
    settings.setIniFile(m_ini);
    // Not the default, which is 0, so a refused value that reset the member would be noticed.
    settings.OutputDepth = 16;
    FakeControls controls;
    MessageBoxRecorder boxes;
    // Queued for all rows, though it is needed just where the value is refused and the loader asks
    // whether to go on.
    boxes.queueAnswer(QMessageBox::Yes);
    settings.readFromDisk(controls);
    if (expected == -1) {
        QCOMPARE(settings.OutputDepth, 16);
        QCOMPARE(boxes.messages().size(), 1);
        QVERIFY(boxes.messages().first().text.contains("OutputDepth"));
    } else {
        QCOMPARE(settings.OutputDepth, expected);
        QVERIFY(boxes.messages().isEmpty());
    }
}

// The rows follow one rule: blanks are trimmed, the whole text must be a decimal number, it is
// rounded to the nearest integer with halves going to the even one, and the result must fit in 16
// bits with sign.
void TestSettings::integerConversion_data()
{
    QTest::addColumn<QByteArray>("text");
    // The marker lies outside the 16-bit range, so it can't be confused with a value that is
    // accepted.
    QTest::addColumn<int>("expected");  // -99999: the value is refused
    QTest::newRow("plain") << QByteArray("75") << 75;
    QTest::newRow("blanks around") << QByteArray(" \t 75 \t") << 75;
    QTest::newRow("plus sign") << QByteArray("+7") << 7;
    QTest::newRow("negative") << QByteArray("-12") << -12;
    QTest::newRow("fraction rounds down") << QByteArray("2.4") << 2;
    QTest::newRow("fraction rounds up") << QByteArray("2.6") << 3;
    QTest::newRow("half to even, down") << QByteArray("2.5") << 2;
    QTest::newRow("half to even, up") << QByteArray("3.5") << 4;
    QTest::newRow("negative half to even") << QByteArray("-2.5") << -2;
    QTest::newRow("leading point") << QByteArray(".6") << 1;
    QTest::newRow("exponent") << QByteArray("1e2") << 100;
    QTest::newRow("largest") << QByteArray("32767") << 32767;
    QTest::newRow("smallest") << QByteArray("-32768") << -32768;
    // The range is checked after rounding: -32768.5 goes to the even -32768 and fits, while
    // 32767.5 in the next row goes to 32768 and is one too large.
    QTest::newRow("rounds to smallest") << QByteArray("-32768.5") << -32768;
    QTest::newRow("rounds past largest") << QByteArray("32767.5") << -99999;
    QTest::newRow("too large") << QByteArray("40000") << -99999;
    QTest::newRow("too small") << QByteArray("-32769") << -99999;
    QTest::newRow("word") << QByteArray("abc") << -99999;
    QTest::newRow("trailing garbage") << QByteArray("12abc") << -99999;
    QTest::newRow("blank inside") << QByteArray("1 2") << -99999;
    // This row and the next two hold forms that the C library's strtod() would take as numbers;
    // here they are refused.
    QTest::newRow("hexadecimal") << QByteArray("0x10") << -99999;
    QTest::newRow("infinity") << QByteArray("inf") << -99999;
    QTest::newRow("not a number") << QByteArray("nan") << -99999;
    // Too large even for a double, so it has to be refused during conversion.
    QTest::newRow("huge exponent") << QByteArray("1e400") << -99999;
}

// Uses JPEGQuality as the carrier. Rows such as -12 and 32767 are stored without a message, so
// loading applies no narrower range to this key. A refused value leaves the default of 92.
void TestSettings::integerConversion()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);
    writeIni("[General]\nJPEGQuality=" + text + "\n");
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    MessageBoxRecorder boxes;
    settings.readFromDisk(controls);
    if (expected == -99999) {
        QCOMPARE(settings.JPEGQuality, 92);
        QCOMPARE(boxes.messages().size(), 1);
        QVERIFY(boxes.messages().first().text.contains("JPEGQuality"));
    } else {
        QCOMPARE(settings.JPEGQuality, expected);
        QVERIFY(boxes.messages().isEmpty());
    }
}

void TestSettings::loadErrorFlow_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QStringList>("expectedMembers");  // JPEGQuality, OutputNameString, OutputFileFormat
    QTest::addColumn<QString>("expectedLog");

    // The bad number comes after the program's location and before the other members, so the rows
    // can show what was read up to that point and what was not. The file has no saturation lock
    // key; with Yes, lock 1 therefore stays clear after the loader cleared it.
    const QByteArray badQuality = "[General]\nTinctoraLocation=/x/tinctora\nJPEGQuality=abc\n"
                                  "OutputNameString=_new\nSaturation_Red=1200\nLock_Sliders_Gamma=1\n"
                                  "OutputFileFormat=1\n";
    QTest::newRow("bad number, No stops before the locks are cleared")
        << badQuality << false << QStringList{"92", "_fixed", "0"} << "";
    QTest::newRow("bad number, Yes goes on")
        << badQuality << true << QStringList{"92", "_new", "1"} << "lock0=0 lock1=0 slider0=1200 lock0=1";

    // 50 is below the slider's minimum of 100. The locks have been cleared by the time this is
    // found, so answering No leaves them clear rather than bringing back their earlier state.
    const QByteArray redTooLow = "[General]\nSaturation_Red=50\nSaturation_Green=1300\nOutputFileFormat=2\n";
    QTest::newRow("slider out of range, Yes skips only that slider")
        << redTooLow << true << QStringList{"92", "_fixed", "2"} << "lock0=0 lock1=0 slider1=1300";
    QTest::newRow("slider out of range, No leaves both locks clear")
        << redTooLow << false << QStringList{"92", "_fixed", "0"} << "lock0=0 lock1=0";

    // Lock 0 is refused and stays cleared, while lock 1 still gets its stored state.
    const QByteArray badLock = "[General]\nLock_Sliders_Gamma=2\nLock_Sliders_Saturation=1\n";
    QTest::newRow("lock state out of range, Yes")
        << badLock << true << QStringList{"92", "_fixed", "0"} << "lock0=0 lock1=0 lock1=1";
}

void TestSettings::loadErrorFlow()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, answerYes);
    QFETCH(QStringList, expectedMembers);
    QFETCH(QString, expectedLog);

    writeIni(content);
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    MessageBoxRecorder boxes;
    // Each file holds one bad value, so one answer is enough, and the count below checks that the
    // question came once.
    boxes.queueAnswer(answerYes ? QMessageBox::Yes : QMessageBox::No);
    settings.readFromDisk(controls);

    QCOMPARE(boxes.messages().size(), 1);
    const ShownMessage& shown = boxes.messages().first();
    QCOMPARE(shown.title, QStringLiteral("Error"));
    QCOMPARE(shown.icon, QMessageBox::Question);
    QCOMPARE(shown.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(shown.text.startsWith("Error reading settings: \n"), qPrintable(shown.text));
    QVERIFY2(shown.text.endsWith("\nContinue trying to read settings?"), qPrintable(shown.text));
    // The two line ends are those around the reason, so the reason itself is a single line.
    QCOMPARE(shown.text.count('\n'), 2);

    QCOMPARE((QStringList{QString::number(settings.JPEGQuality), settings.OutputNameString,
                          QString::number(settings.OutputFileFormat)}),
             expectedMembers);
    QCOMPARE(controls.log.join(' '), expectedLog);
    // Applies to the rows with the bad quality. Even after No, the value read before the error
    // stays; loading doesn't roll back.
    if (content.contains("TinctoraLocation"))
        QCOMPARE(settings.TinctoraLocation, QStringLiteral("/x/tinctora"));
}

void TestSettings::unreadableFileEndsLoading()
{
    // The path exists but can't be opened as a file, which sets this case apart from a missing
    // file, where loading is silent.
    QVERIFY(QDir().mkpath(m_ini));  // a folder where the file should be
    Settings settings;
    settings.setIniFile(m_ini);
    FakeControls controls;
    MessageBoxRecorder boxes;
    // With a Yes waiting, loading still ends here: the checks below find no control touched and no
    // member changed.
    boxes.queueAnswer(QMessageBox::Yes);
    settings.readFromDisk(controls);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().first().title, QStringLiteral("Error"));
    QVERIFY(controls.log.isEmpty());
    QCOMPARE(members(settings), members(Settings()));
}

void TestSettings::saveFailureIsReported()
{
    // A plain file stands where the folder is needed, so the folder can't be created. Unlike
    // missing permissions, this also fails for an administrator account.
    QFile blocker(m_dir->filePath("plain file"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Settings settings;
    settings.setIniFile(m_dir->filePath("plain file/tinctora.ini"));
    FakeControls controls;
    MessageBoxRecorder boxes;
    QVERIFY(!settings.saveToDisk(controls));
    QCOMPARE(boxes.messages().size(), 1);
    const ShownMessage& shown = boxes.messages().first();
    // The title carries an error number, which must be positive and without leading zeros.
    QVERIFY2(QRegularExpression("^Error [1-9][0-9]*$").match(shown.title).hasMatch(), qPrintable(shown.title));
    // The fixed beginning is 24 characters long, counting the blank and the line end, so a longer
    // text means that a reason follows it.
    QVERIFY2(shown.text.startsWith("Error saving settings: \n") && shown.text.size() > 24, qPrintable(shown.text));
    QCOMPARE(shown.icon, QMessageBox::NoIcon);
    QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

// The order of choice is a file beside the program, then an absolute config home, then .config in
// the home folder. An empty text stands for an unset variable.
void TestSettings::iniLocation_data()
{
    QTest::addColumn<bool>("portableFile");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");  // "PROGRAM" and "HOME" stand for the folders
    QTest::newRow("config home set") << false << "/cfg" << "/cfg/tinctora/tinctora.ini";
    QTest::newRow("config home unset") << false << "" << "HOME/.config/tinctora/tinctora.ini";
    QTest::newRow("relative config home ignored") << false << "cfg" << "HOME/.config/tinctora/tinctora.ini";
    QTest::newRow("file beside the program wins") << true << "/cfg" << "PROGRAM/tinctora.ini";
}

// The folders are passed in as arguments, so no environment variable has to be changed. Only the
// program's folder is created, since the other paths are worked out without having to exist.
void TestSettings::iniLocation()
{
    QFETCH(bool, portableFile);
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    const QString program = m_dir->filePath("bin");
    const QString home = m_dir->filePath("home");
    QVERIFY(QDir().mkpath(program));
    if (portableFile) {
        // Opening for writing creates an empty file; its presence decides, not its content.
        QFile file(program + "/tinctora.ini");
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    expected.replace("PROGRAM", program).replace("HOME", home);
    QCOMPARE(iniFilePathFor(program, configHome, home), expected);
}

void TestSettings::iniLocationFollowsEnvironment()
{
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    // Kept apart from the value, because qgetenv() gives an empty result both for an unset
    // variable and for an empty one, and the two are restored differently.
    const bool hadValue = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", m_dir->path().toUtf8());
    const QString expected = m_dir->path() + "/tinctora/tinctora.ini";
    // A file beside the test program would win over the variable, so the comparison is left out in
    // that case.
    const bool noPortableFile = !QFile::exists(QCoreApplication::applicationDirPath() + "/tinctora.ini");
    // Both results are collected before anything is compared. A failing QCOMPARE returns from the
    // function at once, and the changed variable would then leak into later tests.
    const QString found = defaultIniFilePath();
    const QString fromObject = Settings().iniFile();
    if (hadValue)
        qputenv("XDG_CONFIG_HOME", saved);
    else
        qunsetenv("XDG_CONFIG_HOME");
    if (noPortableFile) {
        QCOMPARE(found, expected);
        QCOMPARE(fromObject, expected);
    }
}

// The whole run of CR and LF at the end goes, in any mixture, while a line end between other
// characters stays.
void TestSettings::iniValueAndTrimLineEnds_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("no line end") << "abc" << "abc";
    QTest::newRow("CR LF") << "abc\r\n" << "abc";
    QTest::newRow("mixed run") << "abc\n\r\n\r" << "abc";
    QTest::newRow("only line ends") << "\r\n\n" << "";
    QTest::newRow("inner line end kept") << "a\nb\n" << "a\nb";
}

void TestSettings::iniValueAndTrimLineEnds()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(trimLineEnds(input), expected);

    // The first entry ends in CR LF and the second in LF, so the carriage return must not become
    // part of the value.
    writeIni("[General]\nA=  spaced value \r\nB=\n");
    IniFile ini;
    QVERIFY(ini.load(m_ini));
    QCOMPARE(ini.value("general", "a"), QStringLiteral("spaced value"));
    // A key without text gives an empty string, whereas a missing key or section gives nullopt.
    // Settings needs this difference to keep a cleared text apart from one that was never stored.
    QCOMPARE(ini.value("General", "B"), QString());
    QCOMPARE(ini.value("General", "Missing"), std::nullopt);
    QCOMPARE(ini.value("Nowhere", "A"), std::nullopt);
    // Loading a missing file succeeds and drops the entries of the file loaded before, so the
    // object can be used again.
    QVERIFY(ini.load(m_dir->filePath("missing.ini")));
    QCOMPARE(ini.value("General", "A"), std::nullopt);
}

// Creates the application object before the tests run; applicationDirPath(), used by defaults(),
// depends on it. The moc file is included below because the class with Q_OBJECT is declared in
// this source file and not in a header.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
