// SPDX-License-Identifier: Apache-2.0
// The main window without a batch: arguments, output names, the output box,
// the sliders, the image list, the layout and the Help menu.
#include "documentation_place.h"
#include "file_dialogs.h"
#include "message_boxes.h"
#include "main_window.h"
#include "preview_view.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using Sliders = QList<int>;  // red, green, blue, shadows, mid-tones, highlights, push

// The slots share no state: each builds its own settings and window, so they can run alone or in
// any order. A slot that changes something global, such as the locale or the application font,
// puts it back at its end.
class tst_main_window : public QObject {
    Q_OBJECT

private slots:
    void getArguments_data();
    void getArguments();
    void argumentListKeepsPathsWhole();
    void numbersUseAPointWhateverTheLocale();
    void getFixedFilename_data();
    void getFixedFilename();
    void outputBoxKeepsTheWholeRun_data();
    void outputBoxKeepsTheWholeRun();
    void sliderLocks();
    void resetAll();
    void restoreSetsValuesBeforeLocks();
    void listAddRemoveAndDuplicates();
    void listAcceptsDroppedFilesAndFolders();
    void hourglassEndsWithAdd();
    void layoutKeepsProportions();
    void fitsCommonScreens_data();
    void fitsCommonScreens();
    void documentationIsFound_data();
    void documentationIsFound();
    void noTextIsCutOff_data();
    void noTextIsCutOff();
    void helpMenuAndShortcuts();

private:
    static void setSliders(MainWindow& window, const Sliders& values);
};

// Both locks are cleared first because a ticked lock makes its group follow each slider that
// moves: {1250, 1000, 1000, ...} would end with all three colours at 1000. The locks stay cleared
// afterwards. Positions in the list are slider numbers, 0 to 6.
void tst_main_window::setSliders(MainWindow& window, const Sliders& values)
{
    window.setLockState(0, 0);
    window.setLockState(1, 0);
    for (int i = 0; i < values.size(); ++i)
        window.setSliderValue(i, values[i]);
}

// ------------------------------------------------------------------ arguments

struct ArgumentSettings {
    // The flags are ints because they are copied straight into the int settings of the same
    // meaning. A test row changes just the members it is about; the untouched struct gives "
    // -f_fixed -v3 -a0".
    int useIn = 0, useOut = 0;
    QString inFile, outFile;
    // The quality reaches the converter as -q only when useInputQuality is 0, so 92 stays out of
    // the default arguments.
    int useInputQuality = 1, quality = 92;
    QString suffix = QStringLiteral("_fixed"), extra = QStringLiteral("-v3");
    int timeStamp = 0, embedProfile = 0, format = 0;
};
// Lets a test table store the struct in a column and QFETCH read it back. It has to stand at
// namespace scope, after the complete struct and before the first addColumn that uses it.
Q_DECLARE_METATYPE(ArgumentSettings)

void tst_main_window::getArguments_data()
{
    QTest::addColumn<ArgumentSettings>("settings");
    QTest::addColumn<Sliders>("sliders");
    // "expected" is the command line as text, with a leading blank before each argument and quotes
    // around paths. "expectedList" is the same arguments as separate strings, which need neither.
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("expectedList");

    // The neutral position: six sliders at 1000, meaning 1.0, and the push at 0. A slider at rest
    // adds no argument.
    const Sliders rest = {1000, 1000, 1000, 1000, 1000, 1000, 0};
    QTest::newRow("defaults") << ArgumentSettings{} << rest << " -f_fixed -v3 -a0"
                              << QStringList{"-f_fixed", "-v3", "-a0"};

    // Red at 1250 is divided by 1000 and gives -sr1.25. The cleared suffix and extra text leave
    // out -f and -v3, and -a is passed even so, with the format's number.
    ArgumentSettings example;
    example.suffix.clear();
    example.extra.clear();
    example.timeStamp = 1;
    example.format = 1;
    QTest::newRow("red 1250, time stamps, BMP")
        << example << Sliders{1250, 1000, 1000, 1000, 1000, 1000, 0} << " -sr1.25 -e -a1"
        << QStringList{"-sr1.25", "-e", "-a1"};

    // Blanks alone count as empty. Otherwise a bare -f followed by blanks would reach the
    // converter.
    ArgumentSettings blanks;
    blanks.suffix = QStringLiteral("   ");
    blanks.extra = QStringLiteral("  ");
    QTest::newRow("blank suffix and extra arguments pass nothing")
        << blanks << rest << " -a0" << QStringList{"-a0"};

    // Each setting differs from its default, so the row fixes the order of the whole line. The
    // slider values show that trailing zeros go: 3000 becomes 3, 1990 becomes 1.99 and 1015
    // becomes 1.015. "-v1 -bs2" turns into two entries of the list.
    ArgumentSettings all;
    all.useIn = 1;
    all.inFile = QStringLiteral("/colour spaces/camera one.txt");
    all.useOut = 1;
    all.outFile = QStringLiteral("/cs/out.cfg");
    all.useInputQuality = 0;
    all.quality = 85;
    all.suffix = QStringLiteral("_c");
    all.extra = QStringLiteral("-v1 -bs2");
    all.timeStamp = 1;
    all.embedProfile = 1;
    all.format = 2;
    QTest::newRow("every piece, in order")
        << all << Sliders{100, 3000, 1015, 500, 2000, 1990, 1500}
        << " -i\"/colour spaces/camera one.txt\" -o\"/cs/out.cfg\" -sr0.1 -sg3 -sb1.015 -gl0.5 -gm2 -gh1.99"
           " -pp1.5 -q85 -f_c -v1 -bs2 -e --embed-profile -a2"
        << QStringList{"-i/colour spaces/camera one.txt", "-o/cs/out.cfg", "-sr0.1", "-sg3", "-sb1.015", "-gl0.5",
                       "-gm2", "-gh1.99", "-pp1.5", "-q85", "-f_c", "-v1", "-bs2", "-e",
                       "--embed-profile", "-a2"};

    // A colour-space argument needs both the flag and a path. Here the input has a path without
    // the flag and the output the flag without a path, so neither -i nor -o appears.
    ArgumentSettings fileChosenNotUsed;
    fileChosenNotUsed.inFile = QStringLiteral("/cs/in.txt");
    fileChosenNotUsed.useOut = 1;  // used, but no file
    QTest::newRow("colour-space file chosen but not used; used but empty")
        << fileChosenNotUsed << rest << " -f_fixed -v3 -a0" << QStringList{"-f_fixed", "-v3", "-a0"};

    // 15 thousandths must come out as 0.015; rounding to the two decimals of the labels would
    // change the value.
    QTest::newRow("smallest push step, thousandths")
        << ArgumentSettings{} << Sliders{1000, 1000, 1000, 1000, 1000, 1000, 15} << " -pp0.015 -f_fixed -v3 -a0"
        << QStringList{"-pp0.015", "-f_fixed", "-v3", "-a0"};

    // The text form keeps the quotes as typed. The list form takes them off and keeps the blank
    // inside, so "-o/my spaces/out.txt" stays one argument.
    ArgumentSettings quoted;
    quoted.extra = QStringLiteral("-v3 \"-o/my spaces/out.txt\"");
    QTest::newRow("extra arguments split as a command line")
        << quoted << rest << " -f_fixed -v3 \"-o/my spaces/out.txt\" -a0"
        << QStringList{"-f_fixed", "-v3", "-o/my spaces/out.txt", "-a0"};
}

void tst_main_window::getArguments()
{
    QFETCH(ArgumentSettings, settings);
    QFETCH(Sliders, sliders);
    QFETCH(QString, expected);
    QFETCH(QStringList, expectedList);

    // The settings object is declared before the window and so is destroyed after it; the other
    // tests keep the same order.
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    // The settings change after the window is built, so the test passes only if the arguments are
    // put together from the settings at the time of the call. The slider values, by contrast, are
    // set in the window itself.
    Settings& s = fresh.settings();
    s.useInputColorSpace = settings.useIn;
    s.useOutputColorSpace = settings.useOut;
    s.inputColorSpace = settings.inFile;
    s.outputColorSpace = settings.outFile;
    s.JPEGUseInputValue = settings.useInputQuality;
    s.JPEGQuality = settings.quality;
    s.OutputNameString = settings.suffix;
    s.CommandLineArgs = settings.extra;
    s.TransferTimeStamp = settings.timeStamp;
    s.EmbedColourProfile = settings.embedProfile;
    s.OutputFileFormat = settings.format;
    setSliders(window, sliders);

    QCOMPARE(window.getArguments(), expected);
    QCOMPARE(window.getArgumentList(), expectedList);
}

void tst_main_window::argumentListKeepsPathsWhole()
{
    // A path holding quotes and blanks reaches the converter unchanged.
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    fresh.settings().useInputColorSpace = 1;
    fresh.settings().inputColorSpace = QStringLiteral("/odd \"name\" here.txt");
    // The list hands over each argument separately, so quotes inside a path need no escaping. The
    // input colour space comes first, which is why first() finds it.
    QCOMPARE(window.getArgumentList().first(), QStringLiteral("-i/odd \"name\" here.txt"));
}

void tst_main_window::numbersUseAPointWhateverTheLocale()
{
    FreshSettings fresh;
    // A default-constructed QLocale takes the default of that moment, so it has to be made before
    // setDefault to remember the old one.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        // The window lives in its own block so that it is gone before the locale is put back.
        MainWindow window(fresh.settings());
        setSliders(window, {1250, 1000, 1000, 1000, 1000, 1000, 1500});
        // The label follows the locale and shows two decimals, "1,25" and "1,50". The argument for
        // the same push value keeps the point and drops the zero: -pp1.5.
        QCOMPARE(child<QLabel>(&window, "valueLabel_0")->text(), QStringLiteral("1,25"));
        QCOMPARE(child<QLabel>(&window, "valueLabel_6")->text(), QStringLiteral("1,50"));
        QCOMPARE(window.getArguments(), QStringLiteral(" -sr1.25 -pp1.5 -f_fixed -v3 -a0"));
    }
    QLocale::setDefault(before);
}

// ------------------------------------------------------------------ output names

void tst_main_window::getFixedFilename_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("suffix");
    // The format number picks the extension: 0 gives .jpg, 1 .bmp, 2 .tif and 3 .png.
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");

    // Only the part after the last dot counts as the extension, so "img.2003" survives.
    QTest::newRow("JPEG") << "/Photos/img.2003.jpg" << "_fixed" << 0 << "" << "/Photos/img.2003_fixed.jpg";
    QTest::newRow("TIFF") << "/Photos/img.2003.jpg" << "_fixed" << 2 << "" << "/Photos/img.2003_fixed.tif";
    QTest::newRow("BMP") << "/Photos/img.jpg" << "_fixed" << 1 << "" << "/Photos/img_fixed.bmp";
    QTest::newRow("no dot") << "/Photos/img" << "_fixed" << 0 << "" << "/Photos/img_fixed.jpg";
    // The cut is made at the last dot of the whole path, here inside the folder's name, so
    // "/photos" is what remains before the suffix and extension are added.
    QTest::newRow("dot only in a folder") << "/photos.2001/img" << "_fixed" << 0 << "" << "/photos_fixed.jpg";
    QTest::newRow("extension replaced") << "/p/scan.tiff" << "_x" << 2 << "" << "/p/scan_x.tif";
    // When an extension is replaced, the suffix loses its outer blanks. The next row has no dot,
    // and there the suffix is added with its leading blank as stored.
    QTest::newRow("suffix trimmed") << "/p/a.jpg" << "  _v2 " << 0 << "" << "/p/a_v2.jpg";
    QTest::newRow("suffix as stored without a dot") << "/p/a" << " _v2" << 0 << "" << "/p/a _v2.jpg";
    // An empty suffix adds no -f argument, so the name has to use "_fixed", which the converter
    // then falls back on. The next row expects the same of a blank suffix, even without a dot in
    // the path.
    QTest::newRow("empty suffix: converter's default") << "/p/a.jpg" << "" << 0 << "" << "/p/a_fixed.jpg";
    QTest::newRow("blank suffix: converter's default") << "/p/a" << "   " << 0 << "" << "/p/a_fixed.jpg";
    // With an output folder only the file's own name is carried over, so the dot in "card.2001"
    // plays no part.
    QTest::newRow("output folder") << "/card.2001/img.jpg" << "_fixed" << 0 << "/media/out" << "/media/out/img_fixed.jpg";
    QTest::newRow("output folder, TIFF") << "/p/scan.tiff" << "_x" << 2 << "/media/out" << "/media/out/scan_x.tif";
    QTest::newRow("PNG") << "/p/a.jpg" << "_fixed" << 3 << "" << "/p/a_fixed.png";
    QTest::newRow("unknown format: no extension") << "/p/a.jpg" << "_fixed" << 4 << "" << "/p/a_fixed";
}

void tst_main_window::getFixedFilename()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    QFETCH(int, format);
    QFETCH(QString, folder);
    QFETCH(QString, expected);

    FreshSettings fresh;
    MainWindow window(fresh.settings());
    fresh.settings().OutputNameString = suffix;
    fresh.settings().OutputFileFormat = format;
    fresh.settings().OutputFolder = folder;
    QCOMPARE(window.getFixedFilename(input), expected);
}

// ------------------------------------------------------------------ output box

void tst_main_window::outputBoxKeepsTheWholeRun_data()
{
    // Both columns are lengths in characters: the text already in the box and the piece that
    // arrives after it.
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("piece");

    // A long batch's early failures must still be there when it ends.
    QTest::newRow("8000 + 200") << 8000 << 200;
    QTest::newRow("7993 + 200") << 7993 << 200;
    QTest::newRow("300000 + 200") << 300000 << 200;
}

void tst_main_window::outputBoxKeepsTheWholeRun()
{
    QFETCH(int, before);
    QFETCH(int, piece);

    FreshSettings fresh;
    MainWindow window(fresh.settings());
    auto* box = child<QPlainTextEdit>(&window, "outputBox");

    // Distinct characters, so that a cut in the wrong place shows.
    QString existing;
    // The letters run from a to z and start again, so a missing stretch shifts them unless it is a
    // multiple of 26 long, and even then the length differs. The arriving "#" occurs nowhere in
    // them.
    for (int i = 0; i < before; ++i)
        existing += QChar(u'a' + i % 26);
    const QString arriving(piece, u'#');
    window.showOutput(existing);
    window.showOutput(arriving);

    // The pieces are joined with nothing between them: output may arrive in the middle of a line,
    // so a line break added for each piece would split it.
    const QString expected = existing + arriving;
    QCOMPARE(box->toPlainText(), expected);
    // The cursor ends behind the last character, 8200 in the first row, so the end of the output
    // is where the box stands.
    QCOMPARE(box->textCursor().position(), expected.size());
}

// ------------------------------------------------------------------ sliders

void tst_main_window::sliderLocks()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    // The controls are looked up by object name, "slider_0" to "slider_6" and the matching labels,
    // so renaming them in the window breaks these tests.
    auto slider = [&](int i) { return child<QScrollBar>(&window, QStringLiteral("slider_%1").arg(i)); };
    auto label = [&](int i) { return child<QLabel>(&window, QStringLiteral("valueLabel_%1").arg(i))->text(); };
    auto values = [&] {
        Sliders v;
        for (int i = 0; i < 7; ++i)
            v << slider(i)->value();
        return v;
    };

    // Design state: both locks ticked, neutral values.
    QCOMPARE(window.lockState(0), 1);
    QCOMPARE(window.lockState(1), 1);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(label(i), QStringLiteral("1.00"));
    QCOMPARE(label(6), QStringLiteral("0.00"));

    // Lock 1 ties sliders 0 to 2 and lock 0 ties sliders 3 to 5, the reverse of the sliders'
    // order. A value set from code drags the group just as a user's move does.
    slider(0)->setValue(1500);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 1000, 1000, 1000, 0}));
    QCOMPARE(label(1), QStringLiteral("1.50"));
    QCOMPARE(label(2), QStringLiteral("1.50"));

    slider(3)->setValue(800);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 800, 800, 800, 0}));

    // A user's arrow click moves by 10 and drags the group along.
    slider(5)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 810, 810, 810, 0}));
    // A page step is 100, so slider 1 goes from 1500 to 1400 and takes 0 and 2 along; the other
    // group stays at 810.
    slider(1)->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(values(), (Sliders{1400, 1400, 1400, 810, 810, 810, 0}));

    // Cleared lock: only the moved slider changes; ticking it again
    // equalises nothing until the next move.
    child<QCheckBox>(&window, "lockBox_1")->setChecked(false);
    slider(0)->setValue(2000);
    QCOMPARE(values(), (Sliders{2000, 1400, 1400, 810, 810, 810, 0}));
    child<QCheckBox>(&window, "lockBox_1")->setChecked(true);
    QCOMPARE(values(), (Sliders{2000, 1400, 1400, 810, 810, 810, 0}));
    // The first move after ticking again brings the group together at the moved slider's value,
    // whatever the others held: 2000 and 1400 both become 1200.
    slider(2)->setValue(1200);
    QCOMPARE(values(), (Sliders{1200, 1200, 1200, 810, 810, 810, 0}));

    // Slider 6 belongs to neither group, so it moves alone while both locks are ticked.
    slider(6)->setValue(1500);
    QCOMPARE(values(), (Sliders{1200, 1200, 1200, 810, 810, 810, 1500}));
    QCOMPARE(label(6), QStringLiteral("1.50"));
    QCOMPARE(label(3), QStringLiteral("0.81"));
}

void tst_main_window::resetAll()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    // The locks are still ticked here, so each of the first two calls moves a whole group. Lock 1
    // is cleared only afterwards, which makes the reset bring sliders 0 to 2 back without help
    // from the lock.
    window.setSliderValue(0, 2500);
    window.setSliderValue(4, 1700);
    window.setSliderValue(6, 8000);
    window.setLockState(1, 0);

    QTest::mouseClick(child<QPushButton>(&window, "resetButton"), Qt::LeftButton);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(window.sliderValue(i), 1000);
        QCOMPARE(child<QLabel>(&window, QStringLiteral("valueLabel_%1").arg(i))->text(), QStringLiteral("1.00"));
    }
    QCOMPARE(window.sliderValue(6), 0);
    QCOMPARE(child<QLabel>(&window, "valueLabel_6")->text(), QStringLiteral("0.00"));
    // Resetting touches the values alone: the ticked lock stays ticked and the cleared one stays
    // cleared.
    QCOMPARE(window.lockState(0), 1);
    QCOMPARE(window.lockState(1), 0);
}

// The three saturation values differ although their lock is stored as ticked. Ticking the lock
// before setting them would let each value overwrite the group, and all three would end at 1000,
// the last one set.
void tst_main_window::restoreSetsValuesBeforeLocks()
{
    FreshSettings fresh;
    QFile ini(fresh.iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write("[General]\n"
              "Saturation_Red=1200\nSaturation_Green=900\nSaturation_Blue=1000\n"
              "Gamma_Shadows=600\nGamma_MidTones=1900\nGamma_Highlights=1000\n"
              "Lock_Sliders_Saturation=1\nLock_Sliders_Gamma=0\nPush_Process_Stops=2500\n");
    // Closing writes out what QFile still buffers, so the whole file is on disk before the window
    // is built from it.
    ini.close();

    MainWindow window(fresh.settings());
    QCOMPARE(window.sliderValue(0), 1200);
    QCOMPARE(window.sliderValue(1), 900);
    QCOMPARE(window.sliderValue(2), 1000);
    QCOMPARE(window.sliderValue(3), 600);
    QCOMPARE(window.sliderValue(4), 1900);
    QCOMPARE(window.sliderValue(5), 1000);
    QCOMPARE(window.sliderValue(6), 2500);
    // Lock 1 takes the saturation entry and lock 0 the gamma entry, so the pair checks that the
    // two are not swapped.
    QCOMPARE(window.lockState(1), 1);
    QCOMPARE(window.lockState(0), 0);
    QCOMPARE(child<QLabel>(&window, "valueLabel_1")->text(), QStringLiteral("0.90"));
    QCOMPARE(child<QLabel>(&window, "valueLabel_6")->text(), QStringLiteral("2.50"));
}

// ------------------------------------------------------------------ image list

void tst_main_window::listAddRemoveAndDuplicates()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    auto* list = child<QListWidget>(&window, "imageList");
    auto* add = child<QPushButton>(&window, "addButton");
    auto* remove = child<QPushButton>(&window, "removeButton");
    QCOMPARE(add->text(), QStringLiteral("Add Files"));
    QCOMPARE(remove->text(), QStringLiteral(" Remove Files"));

    // The recorder answers in place of a real dialog, one queued answer for each click in the
    // order queued, and keeps each request for the checks further down.
    FileDialogRecorder dialogs;
    dialogs.queueAnswer(pics({"/p/c.jpg", "/p/a b.jpg", "/p/b.tif"}));
    // Two of these four are listed already. Just d.jpeg and e.JPG are added, at the end, and the
    // earlier entries keep their places.
    dialogs.queueAnswer(pics({"/p/a b.jpg", "/q/d.jpeg", "/q/e.JPG", "/p/c.jpg"}));
    dialogs.queueAnswer({});  // cancelled
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(window.imagePaths(), pics({"/p/c.jpg", "/p/a b.jpg", "/p/b.tif"}));
    QTest::mouseClick(add, Qt::LeftButton);
    QTest::mouseClick(add, Qt::LeftButton);
    const QStringList five = pics({"/p/c.jpg", "/p/a b.jpg", "/p/b.tif", "/q/d.jpeg", "/q/e.JPG"});
    QCOMPARE(window.imagePaths(), five);
    // Entries show the file name; the whole path is in the tool tip.
    for (int i = 0; i < list->count(); ++i) {
        QCOMPARE(list->item(i)->text(), QFileInfo(five[i]).fileName());
        QCOMPARE(list->item(i)->toolTip(), five[i]);
    }

    const FileDialogRequest& request = dialogs.requests().first();
    QCOMPARE(request.title, QStringLiteral("Open Image File(s)"));
    QVERIFY(request.multiple);
    QVERIFY(request.filter.contains(QStringLiteral("*.jpg")) && request.filter.contains(QStringLiteral("*.tif*")));
    // The second request starts in the folder of the first answer; the first request has no
    // earlier choice to go by.
    QCOMPARE(dialogs.requests().at(1).startPath, QFileInfo(pic("/p/c.jpg")).absolutePath());  // the last folder chosen

    // Nothing selected: nothing removed.
    list->clearSelection();
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list->count(), 5);

    // Rows 1 and 3 are chosen with a gap on purpose. Once row 1 is gone, the old row 3 is row 2,
    // so removing by the old numbers from the top would take e.JPG and leave d.jpeg.
    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(window.imagePaths(), pics({"/p/c.jpg", "/p/b.tif", "/q/e.JPG"}));
}

void tst_main_window::listAcceptsDroppedFilesAndFolders()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    auto* list = child<QListWidget>(&window, "imageList");
    QCOMPARE(list->toolTip(), QStringLiteral("Drag/Drop files here"));

    // Sends the two events of a drag straight to the list and returns whether the drop was
    // accepted. sendEvent finishes before it returns, so the mime data, which the events only
    // point to, may live on the stack.
    auto drop = [&](const QList<QUrl>& urls, const QString& text = QString()) {
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        // What a file manager's drag delivers: enter, then drop.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // An item view receives its drag events through its viewport, so sending them to the list
        // itself would bypass the usual path.
        QCoreApplication::sendEvent(list->viewport(), &enter);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &event);
        return event.isAccepted();
    };

    // A folder with two pictures, a note, a text file named like a picture,
    // and a picture in a subfolder (subfolders are not searched).
    const QString folder = fresh.folder() + QStringLiteral("/shoot");
    auto write = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    const QString inFolderA = folder + QStringLiteral("/a.jpg");
    const QString inFolderB = folder + QStringLiteral("/b.tif");
    // The lengths are needed where a NUL occurs: without the 8, the TIFF below would shrink to its
    // two first letters.
    write(inFolderA, QByteArray("\xFF\xD8\xFF\xE1 exif", 9));
    write(inFolderB, QByteArray("MM\0*rest", 8));
    write(folder + QStringLiteral("/fake.jpg"), "not a picture");
    write(folder + QStringLiteral("/sub/c.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
    const QString notes = fresh.folder() + QStringLiteral("/notes.txt");
    write(notes, "some notes");
    const QString missing = fresh.folder() + QStringLiteral("/missing.jpg");
    const QString elsewhere = pic(QStringLiteral("/p/a.jpg"));
    auto* box = child<QPlainTextEdit>(&window, "outputBox");

    // fake.jpg is passed over in silence because it came with the folder, while notes.txt and
    // missing.jpg were dropped by name and so are reported. Neither stops the picture that comes
    // after them.
    QVERIFY(drop({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(missing),
                  QUrl::fromLocalFile(elsewhere)}));
    const QStringList listed{inFolderA, inFolderB, elsewhere};
    QCOMPARE(window.imagePaths(), listed);
    QCOMPARE(box->toPlainText().split(u'\n').last(),
             QStringLiteral("Not added: notes.txt (not a JPEG, TIFF or PNG picture), missing.jpg (not found)"));

    // The same files again, by other paths, and data that is not a file list:
    // nothing more is listed, and nothing is said.
    const QString before = box->toPlainText();
    // The path through "sub/.." differs as text from the one listed, so comparing plain strings
    // would list a.jpg twice.
    drop({QUrl::fromLocalFile(folder + QStringLiteral("/sub/../a.jpg")), QUrl::fromLocalFile(folder),
          QUrl::fromLocalFile(elsewhere)});
    // A web address is not a local file, and a path sent as plain text is not a file list, even
    // though that file exists in the list already. Both drops are refused outright, so the source
    // of the drag learns that nothing was taken.
    QVERIFY(!drop({QUrl(QStringLiteral("https://example.org/b.jpg"))}));
    QVERIFY(!drop({}, elsewhere));
    QCOMPARE(window.imagePaths(), listed);
    QCOMPARE(box->toPlainText(), before);
}

void tst_main_window::hourglassEndsWithAdd()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    FileDialogRecorder dialogs;
    // One answer picks a file and the next is a cancelled dialog. Both ways out of addImageFiles
    // have to take the override cursor off again, since Qt keeps these cursors on a stack until
    // each is restored.
    dialogs.queueAnswer({pic("/p/a.jpg")});
    dialogs.queueAnswer({});
    window.addImageFiles();
    QVERIFY(!QApplication::overrideCursor());
    window.addImageFiles();
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window.imagePaths(), QStringList{pic("/p/a.jpg")});
}

// ------------------------------------------------------------------ layout

// The frames take the client area as the design shares it out: the two
// upper ones side by side and equally wide, the processing frame across the
// width below them with a third of the height.
void tst_main_window::layoutKeepsProportions()
{
    FreshSettings fresh;
    // Set before the window is built, so that it starts without the preview.
    fresh.settings().ShowPreview = 0;  // the compact window: the three frames fill it
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (const QSize size : {window.minimumSize(), QSize(1100, 800), QSize(900, 1000)}) {
        window.resize(size);
        // A window system may apply a new size later, so the test waits for it; measuring at once
        // could read the old layout.
        QTRY_COMPARE(window.size(), size);
        QWidget* client = window.centralWidget();
        // The frames are measured in the coordinates of the central widget, so they can be
        // compared even if they do not share a direct parent.
        auto inClient = [client](const char* name) {
            const auto* frame = child<QGroupBox>(client, name);
            return QRect(frame->mapTo(client, QPoint(0, 0)), frame->size());
        };
        const QRect f1 = inClient("fileFrame"), f2 = inClient("sliderFrame"), f3 = inClient("processFrame");
        const QString where = QStringLiteral("at %1x%2").arg(size.width()).arg(size.height());
        // One pixel of difference is allowed because an odd width cannot be halved evenly.
        QVERIFY2(std::abs(f1.width() - f2.width()) <= 1, qPrintable(where));
        QVERIFY2(f1.top() == f2.top() && f1.height() == f2.height(), qPrintable(where));
        // QRect::right() is the last column inside the rectangle, not the one after it. That is
        // why the margin check below subtracts from width() - 1: a client 800 wide ends at column
        // 799.
        QVERIFY2(f1.right() < f2.left() && f2.left() - f1.right() > f1.left(), qPrintable(where));  // a double margin between
        QVERIFY2(f3.left() == f1.left() && f3.right() == f2.right() && f3.top() > f1.bottom(), qPrintable(where));
        // Margins at the left and right edges alike.
        QVERIFY2(std::abs(f1.left() - (client->width() - 1 - f2.right())) <= 1, qPrintable(where));
        // At the smallest size the frame's own contents set its height, so the share is measured
        // at the larger sizes alone. It is taken from the top of the upper frames to the bottom of
        // this one, gaps included, and the range around a third allows for those gaps.
        if (size != window.minimumSize()) {
            // Beyond its least height, the processing frame has a third of the height.
            const double share = double(f3.height()) / (f3.bottom() - f1.top());
            QVERIFY2(share > 0.28 && share < 0.38, qPrintable(where + QStringLiteral(": %1").arg(share)));
        }
        // The list fills its frame above its buttons; the output box and the
        // progress bar take the width left of Start, Stop and the label.
        const QRect list = child<QListWidget>(&window, "imageList")->geometry();
        const QRect add = child<QPushButton>(&window, "addButton")->geometry();
        const QRect remove = child<QPushButton>(&window, "removeButton")->geometry();
        // Remove stands to the left of Add, on the same line and equally wide.
        QVERIFY(list.bottom() < add.top() && remove.right() < add.left() && add.top() == remove.top());
        QVERIFY(add.width() == remove.width());
        const QRect text = child<QPlainTextEdit>(&window, "outputBox")->geometry();
        const QRect bar = child<QProgressBar>(&window, "progressBar")->geometry();
        const QRect start = child<QPushButton>(&window, "startButton")->geometry();
        QVERIFY(text.width() == bar.width() && text.right() < start.left() && bar.top() > text.bottom());
    }
}

namespace {

// What is cut off or covered in window: a text larger than its control, a
// control outside its frame, two controls of a frame on top of each other,
// or two frames overlapping. Empty when everything shows.
QStringList clippedOrOverlapping(const QWidget& window)
{
    // Gathers each problem instead of stopping at the first, so one failing run shows everything
    // that does not fit, with names, sizes and places.
    QStringList problems;
    auto report = [&](const QWidget* w, const QString& what) {
        problems << QStringLiteral("%1 %2 (%3x%4 at %5,%6)")
                        .arg(w->objectName(), what)
                        .arg(w->width())
                        .arg(w->height())
                        .arg(w->x())
                        .arg(w->y());
    };
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        // isVisibleTo asks whether the label would show if the window did, so a label that is
        // switched off does not count as cut.
        if (label->text().isEmpty() || !label->isVisibleTo(&window))
            continue;
        const QFontMetrics fm = label->fontMetrics();
        const QRect room = label->contentsRect();
        // A wrapping label is laid out in the width it has, and a lack of room then shows as too
        // much height. Any other label is measured as one line, so there the width is the usual
        // limit.
        const QRect need = label->wordWrap()
                               ? fm.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, label->text())
                               : QRect(0, 0, fm.horizontalAdvance(label->text()), fm.height());
        if (need.width() > room.width() || need.height() > room.height())
            report(label, QStringLiteral("cuts \"%1\"").arg(label->text()));
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        // The style says how much of the button is left for text once its border and padding are
        // taken off; comparing with the full width would miss a text that runs into the border.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        if (button->fontMetrics().horizontalAdvance(button->text()) > room.width() ||
            button->height() < button->minimumSizeHint().height())
            report(button, QStringLiteral("cuts \"%1\"").arg(button->text()));
    }
    // The size hint covers the tick box and its gap as well as the text, so measuring the text
    // alone would come out too small.
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        if (box->sizeHint().width() > box->width() || box->sizeHint().height() > box->height())
            report(box, QStringLiteral("cuts \"%1\"").arg(box->text()));
    const QList<QGroupBox*> frames = window.findChildren<QGroupBox*>();
    for (const QGroupBox* frame : frames) {
        if (!frame->isVisibleTo(&window))
            continue;
        if (frame->minimumSizeHint().width() > frame->width() || frame->minimumSizeHint().height() > frame->height())
            report(frame, QStringLiteral("is smaller than its contents"));
        QList<QWidget*> inside;
        // Direct children alone are gathered, because their geometry is in the frame's own
        // coordinates. A deeper child's geometry is relative to its own parent and could not be
        // compared here.
        for (QWidget* w : frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisibleTo(&window))
                inside.append(w);
        for (qsizetype i = 0; i < inside.size(); ++i) {
            if (!frame->contentsRect().contains(inside[i]->geometry()))
                report(inside[i], QStringLiteral("is cut off by ") + frame->objectName());
            // Starting at i + 1 looks at each pair once and does not compare a control with
            // itself.
            for (qsizetype j = i + 1; j < inside.size(); ++j)
                if (inside[i]->geometry().intersects(inside[j]->geometry()))
                    report(inside[i], QStringLiteral("covers ") + inside[j]->objectName());
        }
        for (const QGroupBox* other : frames) {
            // Both frames are brought into the window's coordinates before they are compared. An
            // overlapping pair is reported from both sides, since the loops take it in either
            // order.
            const QRect a(frame->mapTo(&window, QPoint(0, 0)), frame->size());
            const QRect b(other->mapTo(&window, QPoint(0, 0)), other->size());
            if (other != frame && other->isVisibleTo(&window) && a.intersects(b))
                report(frame, QStringLiteral("covers ") + other->objectName());
        }
    }
    return problems;
}

}  // namespace

void tst_main_window::fitsCommonScreens_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<bool>("preview");

    QTest::newRow("1366x768 with the preview") << QSize(1366, 768) << true;
    QTest::newRow("1366x768 without the preview") << QSize(1366, 768) << false;
    QTest::newRow("1920x1080 with the preview") << QSize(1920, 1080) << true;
    QTest::newRow("1280x720 with the preview") << QSize(1280, 720) << true;
}

// The window fits a laptop's screen with a panel and a title bar taken off,
// and nothing in it is cut off or covered at that size, nor at its smallest.
void tst_main_window::fitsCommonScreens()
{
    QFETCH(QSize, screen);
    QFETCH(bool, preview);

    FreshSettings fresh;
    // The preview is switched on or off before the window is built, as its smallest size is
    // checked for both cases.
    fresh.settings().ShowPreview = preview ? 1 : 0;
    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A picture in the list and the preview, so that every caption has its text.
    QImage picture(120, 80, QImage::Format_RGB888);
    // The file has to be a real JPEG: admission goes by content, and the preview has to decode it.
    picture.fill(Qt::darkCyan);
    const QString photo = QDir(fresh.folder()).filePath(QStringLiteral("photo.jpg"));
    QVERIFY(picture.save(photo, "JPEG"));
    dropFiles(window, {photo});
    // The preview's result comes in later, so the test waits until it belongs to this photo.
    // Measuring earlier would find captions that are still empty.
    if (preview)
        QTRY_COMPARE(window.previewView()->result().imagePath, photo);
    // For 1366x768 this leaves 1366x688, which the window's smallest size must not exceed either
    // way.
    const QSize usable = screen - QSize(0, 80);  // a desktop panel and the title bar
    QVERIFY2(window.minimumWidth() <= usable.width() && window.minimumHeight() <= usable.height(),
             qPrintable(QStringLiteral("smallest %1x%2").arg(window.minimumWidth()).arg(window.minimumHeight())));
    for (const QSize size : {usable, window.minimumSize()}) {
        window.resize(size);
        QTRY_COMPARE(window.size(), size);
        QCoreApplication::processEvents();  // the captions follow the new zoom
        const QStringList problems = clippedOrOverlapping(window);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }
}

void tst_main_window::noTextIsCutOff_data()
{
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    // Larger means more than 1.2 times the smallest size at the system font, in width and in
    // height alike.
    QTest::addColumn<bool>("larger");  // the window must be larger than at the system font

    // A point size of 0 leaves the system font's size alone.
    QTest::newRow("system font") << 0.0 << false << false;
    QTest::newRow("small font") << 6.0 << false << false;
    QTest::newRow("large font") << 16.0 << false << true;
    QTest::newRow("large bold font") << 14.0 << true << true;
}

void tst_main_window::noTextIsCutOff()
{
    QFETCH(double, pointSize);
    QFETCH(bool, bold);
    QFETCH(bool, larger);

    FreshSettings fresh;
    QSize smallestAtSystemFont;
    {
        // The reference window is measured at the system font and closed at the end of the block,
        // before the font changes, so the new font cannot alter the measured size.
        MainWindow reference(fresh.settings());
        reference.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reference));
        smallestAtSystemFont = reference.minimumSize();
    }

    const QFont systemFont = QApplication::font();
    QFont font = systemFont;
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    QApplication::setFont(font);
    // The destructor puts the font back on every way out, including the early return of a failed
    // check. It is declared before the window, so the window is destroyed first and the font
    // changes back after that.
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{systemFont};

    MainWindow window(fresh.settings());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A larger font makes the window larger rather than cutting its texts.
    if (larger)
        QVERIFY2(window.minimumWidth() > smallestAtSystemFont.width() * 1.2 &&
                     window.minimumHeight() > smallestAtSystemFont.height() * 1.2,
                 qPrintable(QStringLiteral("%1x%2").arg(window.minimumWidth()).arg(window.minimumHeight())));

    // The message is built as local 8-bit text because QVERIFY2 takes a C string. It gives the
    // size hint beside the real size, which shows by how much a control falls short.
    auto report = [](const QWidget* w, const QString& text) {
        return QStringLiteral("%1 \"%2\" in %3x%4")
            .arg(w->objectName(), text)
            .arg(w->width())
            .arg(w->height())
            .toLocal8Bit() +
            " (size hint " + QByteArray::number(w->sizeHint().width()) + "x" +
            QByteArray::number(w->sizeHint().height()) + ")";
    };
    // Labels are measured here whether or not they are visible, and the first that does not fit
    // ends the test.
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        const QString text = label->text();
        if (text.isEmpty())
            continue;
        const QFontMetrics fm = label->fontMetrics();
        const QRect room = label->contentsRect();
        const QRect need = label->wordWrap()
                               ? fm.boundingRect(room, int(label->alignment()) | Qt::TextWordWrap, text)
                               : QRect(0, 0, fm.horizontalAdvance(text), fm.height());
        QVERIFY2(need.width() <= room.width() && need.height() <= room.height(), report(label, text).constData());
    }
    for (const QPushButton* button : window.findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room.width(),
                 report(button, button->text()).constData());
    }
    for (const QCheckBox* box : window.findChildren<QCheckBox*>())
        QVERIFY2(box->sizeHint().width() <= box->width() && box->sizeHint().height() <= box->height(),
                 report(box, box->text()).constData());
    for (const QGroupBox* frame : window.findChildren<QGroupBox*>())
        QVERIFY2(frame->minimumSizeHint().width() <= frame->width(), report(frame, frame->title()).constData());

    // Every value label can show its slider's largest value.
    window.setLockState(0, 0);
    // With a lock still ticked, setting one slider to its maximum would move its whole group, and
    // the last one set would decide all three.
    window.setLockState(1, 0);
    for (int i = 0; i < 7; ++i)
        window.setSliderValue(i, window.sliderMaximum(i));
    // A second loop measures after all sliders are set, so each text is checked against the layout
    // as it finally stands.
    for (int i = 0; i < 7; ++i) {
        const auto* label = child<QLabel>(&window, QStringLiteral("valueLabel_%1").arg(i));
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 report(label, label->text()).constData());
    }
}

// ------------------------------------------------------------------ help menu

void tst_main_window::documentationIsFound_data()
{
    // The four rows cover the choices in order of preference: the installed README, the installed
    // folder, the source's README, and no link at all.
    QTest::addColumn<QStringList>("files");  // made under a scratch prefix
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("linked");     // what the link opens, under the prefix; "" no link
    QTest::addColumn<QString>("sentence");   // "@" stands for the prefix

    // Both places have a README here, and the installed one has to win.
    QTest::newRow("installed with its README")
        << QStringList{"share/doc/tinctora/README.md", "src/README.md"} << true << "share/doc/tinctora/README.md"
        << "the documentation in @/share/doc/tinctora";
    // The folder exists without a README, so the link opens the folder itself and it still counts
    // as installed.
    QTest::newRow("installed folder without a README")
        << QStringList{"share/doc/tinctora/docs/building.md"} << true << "share/doc/tinctora"
        << "the documentation in @/share/doc/tinctora";
    QTest::newRow("run from the build: the source's")
        << QStringList{"src/README.md"} << false << "src/README.md"
        << "the documentation, not installed here, in @/src (README.md and the docs folder)";
    // With nothing found there is no link, so the sentence has to say where the documentation
    // would be.
    QTest::newRow("neither: said where it would be")
        << QStringList{} << false << ""
        << "the documentation, not installed here: README.md and the docs folder of Tinctora's source, "
           "installed in @/share/doc/tinctora";
}

void tst_main_window::documentationIsFound()
{
    QFETCH(QStringList, files);
    QFETCH(bool, installed);
    QFETCH(QString, linked);
    QFETCH(QString, sentence);

    QTemporaryDir prefix;
    QDir().mkpath(prefix.filePath("bin"));
    for (const QString& file : files) {
        QDir().mkpath(QFileInfo(prefix.filePath(file)).absolutePath());
        // Opening for writing creates an empty file, and the temporary QFile closes it at once.
        // Existence is enough here, as the content is not read.
        QFile(prefix.filePath(file)).open(QIODevice::WriteOnly);
    }
    // The first folder stands for the program's own. The installed documentation is looked for
    // beside it: from "bin" up to the prefix, then down to share/doc/tinctora.
    const DocumentationPlace place = documentationPlace(prefix.filePath("bin"), prefix.filePath("src"));
    QCOMPARE(place.installed, installed);
    QCOMPARE(place.url, linked.isEmpty() ? QUrl() : QUrl::fromLocalFile(prefix.filePath(linked)));
    // The scratch folder has a new name in each run, so the table holds "@" and the real path is
    // filled in here.
    QCOMPARE(place.sentence, QString(sentence).replace(u'@', prefix.path()));
}

void tst_main_window::helpMenuAndShortcuts()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    // The shortcuts go to the active window, so being visible is not enough before the keys are
    // sent.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The recorder keeps each message instead of showing it, so the test is not held up by a box
    // waiting for a click.
    MessageBoxRecorder boxes;

    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().last().title, QStringLiteral("About Tinctora GUI"));
    QCOMPARE(boxes.messages().last().icon, QMessageBox::Information);
    const QStringList about = boxes.messages().last().text.split(u'\n');
    QCOMPARE(about.size(), 3);
    QCOMPARE(about[0], QStringLiteral("Tinctora  1.4.0"));
    QCOMPARE(about[1], QStringLiteral("Copyright (c) The Tinctora authors; licensed under the Apache License 2.0"));
    // No web address: the manual pages and the documentation. Run from the
    // build, it is not installed: the box says it is in the source folder.
    const QString source = QDir::cleanPath(QStringLiteral(TINCTORA_SOURCE_DIR));
    // The same wording is expected at the end of both boxes, so it is built once here.
    const QString docs = QStringLiteral("the documentation, not installed here, in ") + source +
                         QStringLiteral(" (README.md and the docs folder)");
    QCOMPARE(about[2], "Manuals: man tinctora-gui and man tinctora; " + docs);
    QCOMPARE(boxes.messages().last().links.size(), 1);
    // The link's text is the folder as written in the sentence, while its target is the README
    // inside that folder.
    QCOMPARE(boxes.messages().last().links.first().text, source);
    QCOMPARE(boxes.messages().last().links.first().url, QUrl::fromLocalFile(source + "/README.md"));

    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(boxes.messages().size(), 2);
    QCOMPARE(boxes.messages().last().title, QStringLiteral("Help"));
    const QStringList help = boxes.messages().last().text.split(u'\n');
    QCOMPARE(help.size(), 18);
    QCOMPARE(help[0], QStringLiteral("This program is a \"front-end\" for Tinctora, image color-space correction software. "));
    QCOMPARE(help[9], QStringLiteral("Step 3. Click the \"Start\" button to correct the images"));
    QCOMPARE(help[12], QStringLiteral("By default, the corrected images are named \"XXX_fixed.jpg\", where \"XXX\" is "));
    // These five lines separate the paragraphs. Together with the count of 18 they catch a
    // paragraph that moved, even where its own text is not compared.
    QVERIFY(help[4].isEmpty() && help[6].isEmpty() && help[10].isEmpty() && help[14].isEmpty() && help[16].isEmpty());
    QCOMPARE(help[15], QStringLiteral("The preview shows the selected image as it will be saved; \"Before\" and \"Split\" "
                                      "compare it with the original, \"100%\" shows every pixel."));
    QCOMPARE(help[17], "For more detailed help, consult man tinctora-gui and man tinctora, or " + docs);
    QCOMPARE(boxes.messages().last().links.first().text, source);

    // Ctrl+C is the colour-space command in the output box while nothing is
    // selected there (with a selection it copies: tst_desktop_habits).
    auto* box = child<QPlainTextEdit>(&window, "outputBox");
    box->setPlainText(QStringLiteral("some output"));
    // The key has to arrive in the output box, because the shortcut's meaning depends on what is
    // selected there. setPlainText leaves nothing selected.
    box->setFocus();
    bool dialogSeen = false;
    // The timer is set before the key is sent because the modal dialog runs its own event loop and
    // keyClick returns only once it closes. The callback runs inside that loop, notes the dialog's
    // name and presses Cancel; without it the test would wait for ever.
    QTimer::singleShot(0, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        dialogSeen = modal && modal->objectName() == QLatin1String("ColourSpaceDialog");
        if (modal)
            child<QPushButton>(modal, "cancelButton")->click();
    });
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    // If no dialog opens, the flag stays false and the check fails here.
    QVERIFY(dialogSeen);
}

// Supplies main() with a QApplication made before the first test, which the widgets and the font
// changes need.
QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
