// SPDX-License-Identifier: Apache-2.0
// The front end started with a hand-edited settings file: numbers that are
// huge, negative, fractional, not numbers at all or outside a control's
// range; a file that is a folder or holds binary bytes. The window must
// start, ask about each value it cannot use (answered "Yes, go on" here),
// keep every control within its range and show sane states in the dialogs.
#include "message_boxes.h"
#include "settings.h"
#include "main_window.h"
#include "colour_space_dialog.h"
#include "preferences_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Both tables are indexed by slider number: 0 to 2 are saturation red, green and blue, 3 to 5 are
// gamma shadows, midtones and highlights, and 6 is the push process. A change to a control's range
// has to be repeated here.
const int kSliderMinimum[7] = {100, 100, 100, 500, 500, 500, 0};
const int kSliderMaximum[7] = {3000, 3000, 3000, 2000, 2000, 2000, 8000};

// The number of "Error reading settings" questions among the boxes shown.
int readingErrors(const MessageBoxRecorder& boxes)
{
    // Title, icon, buttons and both ends of the text must match. Callers compare the result with
    // the number of all boxes shown, so a box of any other kind makes the test fail.
    int count = 0;
    for (const ShownMessage& m : boxes.messages()) {
        if (m.title == QStringLiteral("Error") && m.icon == QMessageBox::Question
            && m.buttons == (QMessageBox::Yes | QMessageBox::No)
            && m.text.startsWith(QStringLiteral("Error reading settings: \n"))
            && m.text.endsWith(QStringLiteral("\nContinue trying to read settings?")))
            ++count;
    }
    return count;
}

// A failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
// carries on. The file is opened without text mode, so line endings and binary bytes reach the
// disk exactly as given.
void writeIni(const QString& path, const QByteArray& body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body);
}

// The message names the slider and its value, since the loop would otherwise not show which of the
// seven was out of range.
void verifyControlsInRange(const MainWindow& window)
{
    for (int i = 0; i < 7; ++i) {
        QVERIFY2(window.sliderValue(i) >= kSliderMinimum[i] && window.sliderValue(i) <= kSliderMaximum[i],
                 qPrintable(QStringLiteral("slider %1 at %2").arg(i).arg(window.sliderValue(i))));
    }
    for (int i = 0; i < 2; ++i)
        QVERIFY(window.lockState(i) == 0 || window.lockState(i) == 1);
}

}  // namespace

// Each test writes its damaged content to iniPath(), starts a MessageBoxRecorder and then
// constructs a MainWindow, which reads the file and asks its questions during construction.
// Afterwards the boxes are counted and the window and m_settings are inspected. The folder and
// m_settings are shared by all tests and data rows, so init() puts them back before each one.
class TestHostileIni : public QObject {
    Q_OBJECT

private slots:
    void init();
    void oneHostileValue_data();
    void oneHostileValue();
    void everythingHostileAtOnce();
    void settingsFileThatIsNotAFile_data();
    void settingsFileThatIsNotAFile();

private:
    QTemporaryDir m_dir;
    Settings m_settings;
    QString iniPath() const { return m_dir.filePath(QStringLiteral("tinctora.ini")); }
};

void TestHostileIni::init()
{
    QVERIFY(m_dir.isValid());
    // Two removals are needed because the path may hold a file or, after the "folder" row, a
    // directory, and QFile::remove does not delete directories. A directory left behind would make
    // the next writeIni fail.
    QFile::remove(iniPath());
    QDir(iniPath()).removeRecursively();
    m_settings.setDefaults();
    m_settings.setIniFile(iniPath());
}

// What one key holds after loading; "slider N" and "lock N" read the window.
static int probe(const MainWindow& window, const QString& what)
{
    const Settings& s = window.settings();
    // The slider number follows the seven characters of "slider ", so "slider 4" reads slider 4;
    // "lock " below is five characters long.
    if (what.startsWith(QStringLiteral("slider ")))
        return window.sliderValue(what.mid(7).toInt());
    if (what.startsWith(QStringLiteral("lock ")))
        return window.lockState(what.mid(5).toInt());
    if (what == QStringLiteral("LaunchInViewer"))
        return s.LaunchInViewer;
    if (what == QStringLiteral("JPEGQuality"))
        return s.JPEGQuality;
    if (what == QStringLiteral("OutputFileFormat"))
        return s.OutputFileFormat;
    if (what == QStringLiteral("TransferTimeStamp"))
        return s.TransferTimeStamp;
    if (what == QStringLiteral("useInputColorSpace"))
        return s.useInputColorSpace;
    if (what == QStringLiteral("IfOutputExists"))
        return s.IfOutputExists;
    // The folder is reduced to 0 or 1 so that it fits the integer column shared by all rows.
    if (what == QStringLiteral("output folder set"))
        return s.OutputFolder.isEmpty() ? 0 : 1;
    if (what == QStringLiteral("preview shown"))
        return window.isPreviewShown() ? 1 : 0;
    // qFatal ends the program, so a mistyped name in the data table cannot pass as some default
    // value.
    qFatal("unknown probe %s", qPrintable(what));
}

void TestHostileIni::oneHostileValue_data()
{
    QTest::addColumn<QByteArray>("line");
    // The number of questions matters as much as the value: where the expected value equals the
    // default, only the count tells a refusal from a silent fallback.
    QTest::addColumn<int>("errors");
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("expected");

    // Values the controls cannot take are refused (the control keeps its
    // design value); numbers that convert reach the settings as read.
    QTest::newRow("huge slider") << QByteArray("Saturation_Red=99999999999999999999") << 1 << "slider 0" << 1000;
    QTest::newRow("slider below range") << QByteArray("Saturation_Green=50") << 1 << "slider 1" << 1000;
    QTest::newRow("negative slider") << QByteArray("Gamma_Shadows=-700") << 1 << "slider 3" << 1000;
    QTest::newRow("slider text") << QByteArray("Gamma_Highlights=bright") << 1 << "slider 5" << 1000;
    QTest::newRow("slider not a number") << QByteArray("Gamma_midTones=nan") << 1 << "slider 4" << 1000;
    QTest::newRow("slider infinite") << QByteArray("Push_Process_Stops=inf") << 1 << "slider 6" << 0;
    QTest::newRow("slider hexadecimal") << QByteArray("Saturation_Blue=0x400") << 1 << "slider 2" << 1000;
    // The spaces around the number are ignored and 1500.5 rounds to the even 1500. The key is
    // spelt with a capital M here and with a small one in the "not a number" row, and both reach
    // slider 4.
    QTest::newRow("slider fraction, half to even") << QByteArray("Gamma_MidTones= 1500.5 ") << 0 << "slider 4" << 1500;
    QTest::newRow("push negative") << QByteArray("Push_Process_Stops=-1") << 1 << "slider 6" << 0;
    // Lock 0 belongs to gamma and lock 1 to saturation, the reverse of the slider order.
    QTest::newRow("lock two") << QByteArray("Lock_Sliders_Gamma=2") << 1 << "lock 0" << 0;
    QTest::newRow("lock negative") << QByteArray("Lock_Sliders_Saturation=-1") << 1 << "lock 1" << 0;
    // Integers are limited to signed 16 bits: 32768 is one too many, while -32768 in a later row
    // is accepted.
    QTest::newRow("integer too large") << QByteArray("JPEGQuality=32768") << 1 << "JPEGQuality" << 92;
    QTest::newRow("integer exponent") << QByteArray("JPEGQuality=1e9") << 1 << "JPEGQuality" << 92;
    QTest::newRow("integer text") << QByteArray("LaunchInViewer=yes please") << 1 << "LaunchInViewer" << 0;
    QTest::newRow("integer smallest") << QByteArray("useInputColorSpace=-32768") << 0 << "useInputColorSpace" << -32768;
    // Only the 16-bit limit applies to these integers. A value that makes no sense for its
    // setting, such as format 7 or quality -5, is loaded without a question, so the dialogs have
    // to cope with it.
    QTest::newRow("format out of range") << QByteArray("OutputFileFormat=7") << 0 << "OutputFileFormat" << 7;
    QTest::newRow("quality negative") << QByteArray("JPEGQuality=-5") << 0 << "JPEGQuality" << -5;
    QTest::newRow("preview text") << QByteArray("ShowPreview=no") << 1 << "preview shown" << 1;
    QTest::newRow("preview huge") << QByteArray("ShowPreview=1e99") << 1 << "preview shown" << 1;
    // After rounding, zero hides the preview and any other number shows it: 0.4 becomes 0 and
    // hides it, while -3 in the next row shows it.
    QTest::newRow("preview fraction") << QByteArray("ShowPreview=0.4") << 0 << "preview shown" << 0;
    QTest::newRow("preview negative") << QByteArray("ShowPreview=-3") << 0 << "preview shown" << 1;
    QTest::newRow("empty number") << QByteArray("TransferTimeStamp=") << 0 << "TransferTimeStamp" << 0;
    // The output choices fall back to their defaults without a question.
    QTest::newRow("if-exists unknown") << QByteArray("IfOutputExists=clobber") << 0 << "IfOutputExists" << 0;
    // The setting is stored as a word. The digit 1 is therefore unknown and falls back to 0,
    // although the word Skip in the next row gives 1.
    QTest::newRow("if-exists as number") << QByteArray("IfOutputExists=1") << 0 << "IfOutputExists" << 0;
    QTest::newRow("if-exists any case") << QByteArray("IfOutputExists=Skip") << 0 << "IfOutputExists" << 1;
    QTest::newRow("output folder relative") << QByteArray("OutputFolder=../x") << 0 << "output folder set" << 0;
    QTest::newRow("output folder binary") << QByteArray("OutputFolder=/a\x02/b") << 0 << "output folder set" << 0;
}

void TestHostileIni::oneHostileValue()
{
    QFETCH(QByteArray, line);
    QFETCH(int, errors);
    QFETCH(QString, what);
    QFETCH(int, expected);

    writeIni(iniPath(), "[General]\r\n" + line + "\r\n");
    // The recorder has to exist before the window, because the questions are asked while the
    // window is being constructed.
    MessageBoxRecorder boxes;  // answers every question with Yes
    MainWindow window(m_settings);
    QCOMPARE(readingErrors(boxes), errors);
    // Together with the line above, this shows that no box other than the reading questions
    // appeared.
    QCOMPARE(boxes.messages().size(), errors);
    QCOMPARE(probe(window, what), expected);
    verifyControlsInRange(window);
}

void TestHostileIni::everythingHostileAtOnce()
{
    const QByteArray longText(100000, 'x');
    // The three zero bytes are added as a separate QByteArray because a string literal would be
    // cut off at the first of them. The file also ends with a second [General] section that
    // repeats JPEGQuality.
    writeIni(iniPath(),
             QByteArray("garbage line without equals\n[General]\nTinctoraLocation=") + longText
                 + "\nImageViewerLocation=/usr/bin/\xff\xfe viewer\nLaunchInViewer=-1\nJPEGQuality=1000\n"
                   "JPEGUseInputValue=-7\nOutputNameString=\nCommandLineArgs=-q\" \"unbalanced\n"
                   "Saturation_Red=-1\nSaturation_Green=3001\nSaturation_Blue=abc\nGamma_Shadows=1e400\n"
                   "Gamma_midTones=499.4\nGamma_Highlights=2000.4\nLock_Sliders_Saturation=0.5\n"
                   "Lock_Sliders_Gamma=1.5\nPush_Process_Stops=8000.6\nOutputFileFormat=-3\n"
                   "TransferTimeStamp=99\nuseInputColorSpace=2\nuseOutputColorSpace=x\n"
                   "inputColorSpace=\x01\x02 binary\nOutputFolder=-v7\nIfOutputExists=\xff\n"
                   "outputColorSpace="
                 + QByteArray(3, '\0') + "\n[General]\nJPEGQuality=12\n");
    MessageBoxRecorder boxes;
    MainWindow window(m_settings);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // By the rules of the table above, eight lines are refused: saturation -1, 3001 and abc, gamma
    // 1e400 and 499.4, lock 1.5 (rounds to 2), push 8000.6 (rounds to 8001) and
    // useOutputColorSpace=x.
    QVERIFY(readingErrors(boxes) >= 8);
    QCOMPARE(readingErrors(boxes), boxes.messages().size());
    verifyControlsInRange(window);
    QCOMPARE(window.sliderValue(5), 2000);  // 2000.4 rounds into range
    QCOMPARE(window.lockState(1), 0);       // 0.5 rounds to even: 0
    // The path of 100000 characters is cut to 8191 when it is read.
    QCOMPARE(m_settings.TinctoraLocation.size(), 8191);
    QCOMPARE(m_settings.OutputNameString, QString());
    QCOMPARE(m_settings.OutputFolder, QString());
    QCOMPARE(m_settings.IfOutputExists, int(OutputOverwrite));

    // The preferences dialog shows what it can: the quality bar at the end
    // of its range with a matching label, no output format chosen for -3, and
    // each check box either ticked or clear.
    {
        PreferencesDialog preferences(m_settings, &window);
        const auto* quality = preferences.findChild<QScrollBar*>(QStringLiteral("qualitySlider"));
        QVERIFY(quality);
        // The file gives the quality as 1000 and later as 12; whichever was loaded, the bar has to
        // stay within 1 to 100.
        QVERIFY(quality->value() >= 1 && quality->value() <= 100);
        QCOMPARE(preferences.findChild<QLabel*>(QStringLiteral("qualityLabel"))->text(),
                 QString::number(quality->value()));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!preferences.findChild<QRadioButton*>(QStringLiteral("formatButton_%1").arg(i))->isChecked());
        // Qt::PartiallyChecked has the value 1, so a stored number handed on directly as a check
        // state could show a half-ticked box. Settings such as -1 and 99 must come out as plainly
        // on or off.
        for (const char* name : {"keepQualityBox", "launchViewerBox", "timeStampBox"})
            QVERIFY(preferences.findChild<QCheckBox*>(QString::fromLatin1(name))->checkState() != Qt::PartiallyChecked);
        // Cancel leaves the settings as they were.
        preferences.reject();
        QCOMPARE(m_settings.OutputFileFormat, -3);
    }
    {
        ColourSpaceDialog colours(m_settings, &window);
        for (int i = 0; i < 2; ++i) {
            // The two boxes stand for input and output. The file gave 2 for the first and text for
            // the second, and neither may lead to a half-ticked box.
            const auto* box = colours.findChild<QCheckBox*>(QStringLiteral("useBuiltInBox_%1").arg(i));
            QVERIFY(box);
            QVERIFY(box->checkState() != Qt::PartiallyChecked);
        }
    }

    // What is saved can be read again without a single question.
    QVERIFY(m_settings.saveToDisk(window, &window));
    // A new recorder counts only the boxes of the second window, which loads the file that has
    // just been saved.
    MessageBoxRecorder again;
    MainWindow second(m_settings);
    QCOMPARE(again.messages().size(), 0);
    // Sliders whose values were refused were saved at the positions they kept, so both windows
    // must agree on all seven.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(second.sliderValue(i), window.sliderValue(i));
}

void TestHostileIni::settingsFileThatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << "folder";
    QTest::newRow("binary") << "binary";
}

void TestHostileIni::settingsFileThatIsNotAFile()
{
    QFETCH(QString, kind);
    if (kind == QStringLiteral("folder")) {
        // A directory now stands where the settings file is expected, so it exists but cannot be
        // read as a file.
        QVERIFY(QDir().mkpath(iniPath()));
    } else {
        QByteArray junk;
        // The unsigned product wraps around and the shift keeps its top byte, which gives the same
        // bytes on every run: i = 1 gives 158 and i = 2 gives 60.
        for (int i = 0; i < 65536; ++i)
            junk.append(static_cast<char>((i * 2654435761u) >> 24));
        writeIni(iniPath(), junk);
    }
    MessageBoxRecorder boxes;
    MainWindow window(m_settings);
    // One question about the unreadable content is acceptable, as is none at all, but not a series
    // of them.
    QVERIFY(boxes.messages().size() <= 1);
    QCOMPARE(readingErrors(boxes), boxes.messages().size());
    // Nothing usable was read: the design values stand.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(window.sliderValue(i), 1000);
    // The push slider is checked apart from the loop because its design value is 0, not 1000.
    QCOMPARE(window.sliderValue(6), 0);
    QCOMPARE(m_settings.JPEGQuality, 92);
}

QTEST_MAIN(TestHostileIni)
#include "tst_hostile_ini.moc"
