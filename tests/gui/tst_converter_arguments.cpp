// SPDX-License-Identifier: Apache-2.0
// The converter's arguments, built from a settings value and slider positions
// alone: no window, no process-wide settings.
#include "converter_arguments.h"

#include <QTest>

namespace {

// Checks that converterArguments turns settings and slider positions into the same command in two
// forms: one line of text and a list of separate arguments. Each data row carries a change number
// with the two expected results; the test body starts from default settings, applies the edits for
// that number and compares both forms. Rows and branches are tied only by that number, so they
// must be changed together. Sliders count in thousandths: the first six are neutral at 1000, a
// factor of 1, and the last at 0.
constexpr SliderPositions kNeutral{1000, 1000, 1000, 1000, 1000, 1000, 0};

}  // namespace

// Qt Test pairs a test slot with the slot of the same name plus _data, and runs the test once for
// each row that one adds.
class tst_converter_arguments : public QObject {
    Q_OBJECT

private slots:
    void argumentsFromSettingsAndSliders_data();
    void argumentsFromSettingsAndSliders();
};

void tst_converter_arguments::argumentsFromSettingsAndSliders_data()
{
    // Column names and types must match the QFETCH lines in the test body, or the fetch fails at
    // run time.
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("list");

    // In the text form a space precedes every argument, the first included; the list form has
    // none.
    QTest::newRow("defaults") << 0 << " -f_fixed -v3 -a0" << QStringList{"-f_fixed", "-v3", "-a0"};
    QTest::newRow("red and push") << 1 << " -sr1.25 -pp0.5 -f_fixed -v3 -a0"
                                  << QStringList{"-sr1.25", "-pp0.5", "-f_fixed", "-v3", "-a0"};
    // Quotes appear only in the text; the list keeps the path with its space as one element. The
    // name suffix is treated differently: "_v 2" stands unquoted in the text and gives two list
    // elements.
    QTest::newRow("spaces and quality") << 2 << " -i\"/my spaces/in.txt\" -q80 -f_v 2 -v3 -e --embed-profile -a2"
                                        << QStringList{"-i/my spaces/in.txt", "-q80", "-f_v", "2", "-v3", "-e",
                                                       "--embed-profile", "-a2"};
    QTest::newRow("output folder, skip") << 3 << " -f_fixed -v3 --output-folder=\"/media/fixed photos\" --if-exists=skip -a0"
                                         << QStringList{"-f_fixed", "-v3", "--output-folder=/media/fixed photos",
                                                        "--if-exists=skip", "-a0"};
    QTest::newRow("unique") << 4 << " -f_fixed -v3 --if-exists=unique -a0"
                            << QStringList{"-f_fixed", "-v3", "--if-exists=unique", "-a0"};
    QTest::newRow("unknown choice overwrites") << 5 << " -f_fixed -v3 -a0" << QStringList{"-f_fixed", "-v3", "-a0"};
    // The chosen profile file and the embedded option are expected together; one does not replace
    // the other.
    QTest::newRow("each photo's own profile") << 6 << " -i\"/my spaces/in.icc\" --input-profile=embedded -f_fixed -v3 -a0"
                                              << QStringList{"-i/my spaces/in.icc", "--input-profile=embedded",
                                                             "-f_fixed", "-v3", "-a0"};
    // The depth goes as --depth only when chosen; as the input has, the
    // converter's own default, adds nothing, and neither does a stray value.
    QTest::newRow("depth 8") << 7 << " -f_fixed -v3 --depth=8 -a0"
                             << QStringList{"-f_fixed", "-v3", "--depth=8", "-a0"};
    QTest::newRow("depth 16, TIFF") << 8 << " -f_fixed -v3 --depth=16 -a2"
                                    << QStringList{"-f_fixed", "-v3", "--depth=16", "-a2"};
    QTest::newRow("unknown depth follows the input") << 9 << " -f_fixed -v3 -a0"
                                                     << QStringList{"-f_fixed", "-v3", "-a0"};
}

void tst_converter_arguments::argumentsFromSettingsAndSliders()
{
    QFETCH(int, change);
    QFETCH(QString, text);
    QFETCH(QStringList, list);

    Settings settings;
    settings.setDefaults();
    // Works on a copy of the neutral positions, so a row changes only the sliders it names. Change
    // 0 matches no branch below and tests the plain defaults.
    SliderPositions sliders = kNeutral;
    if (change == 1) {
        // 1250 thousandths become -sr1.25, and 500 on the last slider becomes -pp0.5; sliders left
        // neutral add no argument.
        sliders[0] = 1250;
        sliders[6] = 500;
    } else if (change == 2) {
        settings.useInputColorSpace = 1;
        settings.inputColorSpace = QStringLiteral("/my spaces/in.txt");
        // The output path is filled in but switched off, so it must not appear in either form.
        settings.useOutputColorSpace = 0;
        settings.outputColorSpace = QStringLiteral("/unused.txt");
        // The quality is passed on only when the input's own value is not used, so this must be
        // off for -q80 to appear.
        settings.JPEGUseInputValue = 0;
        settings.JPEGQuality = 80;
        settings.OutputNameString = QStringLiteral("_v 2");
        settings.TransferTimeStamp = 1;
        settings.EmbedColourProfile = 1;
        settings.OutputFileFormat = 2;
    } else if (change == 3) {
        settings.OutputFolder = QStringLiteral("/media/fixed photos");
        settings.IfOutputExists = OutputSkip;
    } else if (change == 4) {
        settings.IfOutputExists = OutputUnique;
    } else if (change == 5) {
        // Not one of the known choices, so no --if-exists argument may be added.
        settings.IfOutputExists = 7;
    } else if (change == 6) {
        settings.useInputColorSpace = 1;
        settings.inputColorSpace = QStringLiteral("/my spaces/in.icc");
        settings.useEmbeddedProfile = 1;
    } else if (change == 7) {
        settings.OutputDepth = 8;
    } else if (change == 8) {
        settings.OutputDepth = 16;
        settings.OutputFileFormat = 2;
    } else if (change == 9) {
        // Neither 8 nor 16, so it must add no --depth, just like the default.
        settings.OutputDepth = 12;
    }
    const ConverterArguments arguments = converterArguments(settings, sliders);
    QCOMPARE(arguments.text, text);
    QCOMPARE(arguments.list, list);

}

// Supplies main. The moc include after it is needed because the Q_OBJECT class is declared in this
// source file rather than in a header.
QTEST_MAIN(tst_converter_arguments)
#include "tst_converter_arguments.moc"
