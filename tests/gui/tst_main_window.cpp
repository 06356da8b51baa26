// SPDX-License-Identifier: Apache-2.0
// The main window without a batch: arguments, output names, the output box,
// the sliders, the image list, the layout and the Help menu.
#include "file_dialogs.h"
#include "message_boxes.h"
#include "main_window.h"
#include "window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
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
#include <QTest>
#include <QTimer>
#include <QUrl>

using Sliders = QList<int>;  // red, green, blue, shadows, mid-tones, highlights, push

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
    void layoutTwips_data();
    void layoutTwips();
    void layoutOnScreen();
    void noTextIsCutOff_data();
    void noTextIsCutOff();
    void helpMenuAndShortcuts();

private:
    static void setSliders(MainWindow& window, const Sliders& values);
};

void tst_main_window::setSliders(MainWindow& window, const Sliders& values)
{
    window.setLockState(0, 0);
    window.setLockState(1, 0);
    for (int i = 0; i < values.size(); ++i)
        window.setSliderValue(i, values[i]);
}

// ------------------------------------------------------------------ arguments

struct ArgumentSettings {
    int useIn = 0, useOut = 0;
    QString inFile, outFile;
    int useInputQuality = 1, quality = 92;
    QString suffix = QStringLiteral("_fixed"), extra = QStringLiteral("-v3");
    int timeStamp = 0, embedProfile = 0, format = 0;
};
Q_DECLARE_METATYPE(ArgumentSettings)

void tst_main_window::getArguments_data()
{
    QTest::addColumn<ArgumentSettings>("settings");
    QTest::addColumn<Sliders>("sliders");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("expectedList");

    const Sliders rest = {1000, 1000, 1000, 1000, 1000, 1000, 0};
    QTest::newRow("defaults") << ArgumentSettings{} << rest << " -f_fixed -v3 -a0"
                              << QStringList{"-f_fixed", "-v3", "-a0"};

    ArgumentSettings example;
    example.suffix.clear();
    example.extra.clear();
    example.timeStamp = 1;
    example.format = 1;
    QTest::newRow("red 1250, time stamps, BMP")
        << example << Sliders{1250, 1000, 1000, 1000, 1000, 1000, 0} << " -sr1.25 -e -a1"
        << QStringList{"-sr1.25", "-e", "-a1"};

    ArgumentSettings blanks;
    blanks.suffix = QStringLiteral("   ");
    blanks.extra = QStringLiteral("  ");
    QTest::newRow("blank suffix and extra arguments pass nothing")
        << blanks << rest << " -a0" << QStringList{"-a0"};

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

    ArgumentSettings fileChosenNotUsed;
    fileChosenNotUsed.inFile = QStringLiteral("/cs/in.txt");
    fileChosenNotUsed.useOut = 1;  // used, but no file
    QTest::newRow("colour-space file chosen but not used; used but empty")
        << fileChosenNotUsed << rest << " -f_fixed -v3 -a0" << QStringList{"-f_fixed", "-v3", "-a0"};

    QTest::newRow("smallest push step, thousandths")
        << ArgumentSettings{} << Sliders{1000, 1000, 1000, 1000, 1000, 1000, 15} << " -pp0.015 -f_fixed -v3 -a0"
        << QStringList{"-pp0.015", "-f_fixed", "-v3", "-a0"};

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

    FreshSettings fresh;
    MainWindow window;
    Settings& s = mySettings();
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
    MainWindow window;
    mySettings().useInputColorSpace = 1;
    mySettings().inputColorSpace = QStringLiteral("/odd \"name\" here.txt");
    QCOMPARE(window.getArgumentList().first(), QStringLiteral("-i/odd \"name\" here.txt"));
}

void tst_main_window::numbersUseAPointWhateverTheLocale()
{
    FreshSettings fresh;
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        MainWindow window;
        setSliders(window, {1250, 1000, 1000, 1000, 1000, 1000, 1500});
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
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");

    QTest::newRow("JPEG") << "/Photos/img.2003.jpg" << "_fixed" << 0 << "/Photos/img.2003_fixed.jpg";
    QTest::newRow("TIFF") << "/Photos/img.2003.jpg" << "_fixed" << 2 << "/Photos/img.2003_fixed.tif";
    QTest::newRow("BMP") << "/Photos/img.jpg" << "_fixed" << 1 << "/Photos/img_fixed.bmp";
    QTest::newRow("no dot") << "/Photos/img" << "_fixed" << 0 << "/Photos/img_fixed.jpg";
    QTest::newRow("dot only in a folder") << "/photos.2001/img" << "_fixed" << 0 << "/photos_fixed.jpg";
    QTest::newRow("extension replaced") << "/p/scan.tiff" << "_x" << 2 << "/p/scan_x.tif";
    QTest::newRow("suffix trimmed") << "/p/a.jpg" << "  _v2 " << 0 << "/p/a_v2.jpg";
    QTest::newRow("suffix as stored without a dot") << "/p/a" << " _v2" << 0 << "/p/a _v2.jpg";
    QTest::newRow("empty suffix: converter's default") << "/p/a.jpg" << "" << 0 << "/p/a_fixed.jpg";
    QTest::newRow("blank suffix: converter's default") << "/p/a" << "   " << 0 << "/p/a_fixed.jpg";
    QTest::newRow("unknown format: no extension") << "/p/a.jpg" << "_fixed" << 3 << "/p/a_fixed";
}

void tst_main_window::getFixedFilename()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    QFETCH(int, format);
    QFETCH(QString, expected);

    FreshSettings fresh;
    MainWindow window;
    mySettings().OutputNameString = suffix;
    mySettings().OutputFileFormat = format;
    QCOMPARE(window.getFixedFilename(input), expected);
}

// ------------------------------------------------------------------ output box

void tst_main_window::outputBoxKeepsTheWholeRun_data()
{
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
    MainWindow window;
    auto* box = child<QPlainTextEdit>(&window, "outputBox");

    // Distinct characters, so that a cut in the wrong place shows.
    QString existing;
    for (int i = 0; i < before; ++i)
        existing += QChar(u'a' + i % 26);
    const QString arriving(piece, u'#');
    window.showOutput(existing);
    window.showOutput(arriving);

    const QString expected = existing + arriving;
    QCOMPARE(box->toPlainText(), expected);
    QCOMPARE(box->textCursor().position(), expected.size());
}

// ------------------------------------------------------------------ sliders

void tst_main_window::sliderLocks()
{
    FreshSettings fresh;
    MainWindow window;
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

    slider(0)->setValue(1500);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 1000, 1000, 1000, 0}));
    QCOMPARE(label(1), QStringLiteral("1.50"));
    QCOMPARE(label(2), QStringLiteral("1.50"));

    slider(3)->setValue(800);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 800, 800, 800, 0}));

    // A user's arrow click moves by 10 and drags the group along.
    slider(5)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(values(), (Sliders{1500, 1500, 1500, 810, 810, 810, 0}));
    slider(1)->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(values(), (Sliders{1400, 1400, 1400, 810, 810, 810, 0}));

    // Cleared lock: only the moved slider changes; ticking it again
    // equalises nothing until the next move.
    child<QCheckBox>(&window, "lockBox_1")->setChecked(false);
    slider(0)->setValue(2000);
    QCOMPARE(values(), (Sliders{2000, 1400, 1400, 810, 810, 810, 0}));
    child<QCheckBox>(&window, "lockBox_1")->setChecked(true);
    QCOMPARE(values(), (Sliders{2000, 1400, 1400, 810, 810, 810, 0}));
    slider(2)->setValue(1200);
    QCOMPARE(values(), (Sliders{1200, 1200, 1200, 810, 810, 810, 0}));

    slider(6)->setValue(1500);
    QCOMPARE(values(), (Sliders{1200, 1200, 1200, 810, 810, 810, 1500}));
    QCOMPARE(label(6), QStringLiteral("1.50"));
    QCOMPARE(label(3), QStringLiteral("0.81"));
}

void tst_main_window::resetAll()
{
    FreshSettings fresh;
    MainWindow window;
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
    QCOMPARE(window.lockState(0), 1);
    QCOMPARE(window.lockState(1), 0);
}

void tst_main_window::restoreSetsValuesBeforeLocks()
{
    FreshSettings fresh;
    QFile ini(fresh.iniPath());
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Text));
    ini.write("[General]\n"
              "Saturation_Red=1200\nSaturation_Green=900\nSaturation_Blue=1000\n"
              "Gamma_Shadows=600\nGamma_MidTones=1900\nGamma_Highlights=1000\n"
              "Lock_Sliders_Saturation=1\nLock_Sliders_Gamma=0\nPush_Process_Stops=2500\n");
    ini.close();

    MainWindow window;
    QCOMPARE(window.sliderValue(0), 1200);
    QCOMPARE(window.sliderValue(1), 900);
    QCOMPARE(window.sliderValue(2), 1000);
    QCOMPARE(window.sliderValue(3), 600);
    QCOMPARE(window.sliderValue(4), 1900);
    QCOMPARE(window.sliderValue(5), 1000);
    QCOMPARE(window.sliderValue(6), 2500);
    QCOMPARE(window.lockState(1), 1);
    QCOMPARE(window.lockState(0), 0);
    QCOMPARE(child<QLabel>(&window, "valueLabel_1")->text(), QStringLiteral("0.90"));
    QCOMPARE(child<QLabel>(&window, "valueLabel_6")->text(), QStringLiteral("2.50"));
}

// ------------------------------------------------------------------ image list

void tst_main_window::listAddRemoveAndDuplicates()
{
    FreshSettings fresh;
    MainWindow window;
    auto* list = child<QListWidget>(&window, "imageList");
    auto* add = child<QPushButton>(&window, "addButton");
    auto* remove = child<QPushButton>(&window, "removeButton");
    QCOMPARE(add->text(), QStringLiteral("Add Files"));
    QCOMPARE(remove->text(), QStringLiteral(" Remove Files"));

    FileDialogRecorder dialogs;
    dialogs.queueAnswer(pics({"/p/c.jpg", "/p/a b.jpg", "/p/b.tif"}));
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
    QCOMPARE(dialogs.requests().at(1).startPath, QFileInfo(pic("/p/c.jpg")).absolutePath());  // the last folder chosen

    // Nothing selected: nothing removed.
    list->clearSelection();
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list->count(), 5);

    list->item(1)->setSelected(true);
    list->item(3)->setSelected(true);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(window.imagePaths(), pics({"/p/c.jpg", "/p/b.tif", "/q/e.JPG"}));
}

void tst_main_window::listAcceptsDroppedFilesAndFolders()
{
    FreshSettings fresh;
    MainWindow window;
    auto* list = child<QListWidget>(&window, "imageList");
    QCOMPARE(list->toolTip(), QStringLiteral("Drag/Drop files here"));

    auto drop = [&](const QList<QUrl>& urls, const QString& text = QString()) {
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        // What a file manager's drag delivers: enter, then drop.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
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
    write(inFolderA, QByteArray("\xFF\xD8\xFF\xE1 exif", 9));
    write(inFolderB, QByteArray("MM\0*rest", 8));
    write(folder + QStringLiteral("/fake.jpg"), "not a picture");
    write(folder + QStringLiteral("/sub/c.jpg"), QByteArray("\xFF\xD8\xFF\xE0", 4));
    const QString notes = fresh.folder() + QStringLiteral("/notes.txt");
    write(notes, "some notes");
    const QString missing = fresh.folder() + QStringLiteral("/missing.jpg");
    const QString elsewhere = pic(QStringLiteral("/p/a.jpg"));
    auto* box = child<QPlainTextEdit>(&window, "outputBox");

    QVERIFY(drop({QUrl::fromLocalFile(folder), QUrl::fromLocalFile(notes), QUrl::fromLocalFile(missing),
                  QUrl::fromLocalFile(elsewhere)}));
    const QStringList listed{inFolderA, inFolderB, elsewhere};
    QCOMPARE(window.imagePaths(), listed);
    QCOMPARE(box->toPlainText().split(u'\n').last(),
             QStringLiteral("Not added: notes.txt (not a JPEG or TIFF picture), missing.jpg (not found)"));

    // The same files again, by other paths, and data that is not a file list:
    // nothing more is listed, and nothing is said.
    const QString before = box->toPlainText();
    drop({QUrl::fromLocalFile(folder + QStringLiteral("/sub/../a.jpg")), QUrl::fromLocalFile(folder),
          QUrl::fromLocalFile(elsewhere)});
    QVERIFY(!drop({QUrl(QStringLiteral("https://example.org/b.jpg"))}));
    QVERIFY(!drop({}, elsewhere));
    QCOMPARE(window.imagePaths(), listed);
    QCOMPARE(box->toPlainText(), before);
}

void tst_main_window::hourglassEndsWithAdd()
{
    FreshSettings fresh;
    MainWindow window;
    FileDialogRecorder dialogs;
    dialogs.queueAnswer({pic("/p/a.jpg")});
    dialogs.queueAnswer({});
    window.addImageFiles();
    QVERIFY(!QApplication::overrideCursor());
    window.addImageFiles();
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window.imagePaths(), QStringList{pic("/p/a.jpg")});
}

// ------------------------------------------------------------------ layout

void tst_main_window::layoutTwips_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("steps");

    QTest::newRow("9000 x 6000") << 9000.0 << 6000.0 << 34;
    QTest::newRow("too low for the output box: ends at step 10") << 9000.0 << 2100.0 << 9;
    QTest::newRow("too narrow for the progress bar: ends at step 6") << 1700.0 << 6000.0 << 5;
    QTest::newRow("narrower than the margins: ends at step 4") << 150.0 << 6000.0 << 3;
}

void tst_main_window::layoutTwips()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, steps);

    // Starting from a full layout of 9000 x 6000, so the kept values show.
    MainWindowGeometry g = MainWindowGeometry::design();
    QCOMPARE(fitMainWindowGeometry(g, 9000, 6000, 100, 260), 34);
    QCOMPARE(fitMainWindowGeometry(g, width, height, 100, 260), steps);

    // Unchanged by a failed pass, or the same by a full one. The bottom frame
    // takes a third of the height, so that the output box shows a fair part
    // of the converter's text.
    QCOMPARE(g.fileFrame.width, 4300.0);
    QCOMPARE(g.fileFrame.height, 3800.0);
    QCOMPARE(g.sliderFrame.left, 4600.0);
    QCOMPARE(g.sliderFrame.width, 4300.0);
    QCOMPARE(g.sliderFrame.height, 3800.0);
    if (steps < 34)
        return;

    QCOMPARE(g.processFrame.height, 2000.0);
    QCOMPARE(g.processFrame.top, 3900.0);
    QCOMPARE(g.processFrame.left, 100.0);
    QCOMPARE(g.processFrame.width, 8800.0);
    QCOMPARE(g.outputBox.top, 260.0);
    QCOMPARE(g.outputBox.height, 1285.0);
    QCOMPARE(g.outputBox.width, 8800.0 - 300 - 1215);
    QCOMPARE(g.progressBar.width, 8800.0 - 300 - 1215);
    QCOMPARE(g.progressBar.top, 1645.0);
    QCOMPARE(g.startButton.left, 8800.0 - 100 - 1215);
    QCOMPARE(g.stopButton.top, 260.0 + 375 + 100);
    QCOMPARE(g.progressLabel.top, 1645.0);
    QCOMPARE(g.fileFrame.left, 100.0);
    QCOMPARE(g.addButton.left, 4300.0 - 100 - 1215);
    QCOMPARE(g.addButton.top, 3800.0 - 100 - 495);
    QCOMPARE(g.removeButton.left, 4300.0 - 100 - 1215 - 100 - 1215);
    QCOMPARE(g.imageList.height, 3800.0 - 100 - 495 - 100 - 260);
    QCOMPARE(g.imageList.width, 4100.0);
}

void tst_main_window::layoutOnScreen()
{
    FreshSettings fresh;
    mySettings().ShowPreview = 0;  // the compact window: the three frames fill it
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A client area of 9400 x 7200 twips at the window's own scale.
    QVERIFY(window.layoutScale() >= 1.0);
    const double px = window.logicalDpiX() / 1440.0 * window.layoutScale();
    const double py = window.logicalDpiY() / 1440.0 * window.layoutScale();
    QWidget* client = window.centralWidget();
    const int extraHeight = window.height() - client->height();
    window.resize(qRound(9400 * px), qRound(7200 * py) + extraHeight);
    QTRY_COMPARE(client->size(), QSize(qRound(9400 * px), qRound(7200 * py)));

    auto near = [](int actual, double expected) { return std::abs(actual - expected) <= 1.5; };  // client size and edges rounded
    const QRect f3 = child<QGroupBox>(&window, "processFrame")->geometry();
    QVERIFY2(near(f3.top(), 4700 * py) && near(f3.height(), 2400 * py) && near(f3.width(), 9200 * px),
             qPrintable(QStringLiteral("processFrame at %1,%2 %3x%4 scale %5").arg(window.layoutScale()).arg(f3.x()).arg(f3.y()).arg(f3.width()).arg(f3.height())));
    const QRect f1 = child<QGroupBox>(&window, "fileFrame")->geometry();
    const QRect f2 = child<QGroupBox>(&window, "sliderFrame")->geometry();
    QVERIFY(near(f1.left(), 100 * px) && near(f1.width(), 4500 * px) && near(f1.height(), 4600 * py));
    QVERIFY(near(f2.left(), 4800 * px) && near(f2.width(), 4500 * px) && near(f2.height(), 4600 * py));
    const QRect text = child<QPlainTextEdit>(&window, "outputBox")->geometry();
    QVERIFY(near(text.top(), 260 * py) && near(text.height(), 1685 * py));
    const QRect bar = child<QProgressBar>(&window, "progressBar")->geometry();
    QVERIFY(near(bar.top(), 2045 * py) && near(bar.width(), 7685 * px));

    // Taller: the bottom frame stays a third of the height.
    window.resize(window.width(), qRound(9000 * py) + extraHeight);
    QTRY_VERIFY(near(child<QGroupBox>(&window, "processFrame")->height(), 3000 * py));
    QVERIFY(near(child<QGroupBox>(&window, "fileFrame")->height(), 5800 * py));
}

void tst_main_window::noTextIsCutOff_data()
{
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("larger");  // the window must be drawn larger than its design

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

    const QFont systemFont = QApplication::font();
    QFont font = systemFont;
    if (pointSize > 0)
        font.setPointSizeF(pointSize);
    font.setBold(bold);
    QApplication::setFont(font);
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{systemFont};

    FreshSettings fresh;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (larger)
        QVERIFY2(window.layoutScale() > 1.2, qPrintable(QString::number(window.layoutScale())));

    auto report = [](const QWidget* w, const QString& text) {
        return QStringLiteral("%1 \"%2\" in %3x%4")
            .arg(w->objectName(), text)
            .arg(w->width())
            .arg(w->height())
            .toLocal8Bit() +
            " (size hint " + QByteArray::number(w->sizeHint().width()) + "x" +
            QByteArray::number(w->sizeHint().height()) + ")";
    };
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
    window.setLockState(1, 0);
    for (int i = 0; i < 7; ++i)
        window.setSliderValue(i, window.sliderMaximum(i));
    for (int i = 0; i < 7; ++i) {
        const auto* label = child<QLabel>(&window, QStringLiteral("valueLabel_%1").arg(i));
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                 report(label, label->text()).constData());
    }
}

// ------------------------------------------------------------------ help menu

void tst_main_window::helpMenuAndShortcuts()
{
    FreshSettings fresh;
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    MessageBoxRecorder boxes;

    QTest::keyClick(&window, Qt::Key_F2);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().last().title, QStringLiteral("About Tinctora GUI"));
    QCOMPARE(boxes.messages().last().icon, QMessageBox::Information);
    const QStringList about = boxes.messages().last().text.split(u'\n');
    QCOMPARE(about.size(), 3);
    QCOMPARE(about[0], QStringLiteral("Tinctora  1.4.0"));
    QCOMPARE(about[1], QStringLiteral("Copyright (c) The Tinctora authors; licensed under the Apache License 2.0"));
    // No web address: the manual pages and the installed documentation,
    // <prefix>/share/doc/tinctora beside the program's bin folder, linked.
    const QString docs = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/doc/tinctora");
    QCOMPARE(about[2], "Manuals: man tinctora-gui and man tinctora; documentation in " + docs);
    QCOMPARE(boxes.messages().last().links.size(), 1);
    QCOMPARE(boxes.messages().last().links.first().text, docs);
    QCOMPARE(boxes.messages().last().links.first().url, QUrl::fromLocalFile(docs));  // no README installed here

    QTest::keyClick(&window, Qt::Key_F1);
    QCOMPARE(boxes.messages().size(), 2);
    QCOMPARE(boxes.messages().last().title, QStringLiteral("Help"));
    const QStringList help = boxes.messages().last().text.split(u'\n');
    QCOMPARE(help.size(), 18);
    QCOMPARE(help[0], QStringLiteral("This program is a \"front-end\" for Tinctora, image color-space correction software. "));
    QCOMPARE(help[9], QStringLiteral("Step 3. Click the \"Start\" button to correct the images"));
    QCOMPARE(help[12], QStringLiteral("By default, the corrected images are named \"XXX_fixed.jpg\", where \"XXX\" is "));
    QVERIFY(help[4].isEmpty() && help[6].isEmpty() && help[10].isEmpty() && help[14].isEmpty() && help[16].isEmpty());
    QCOMPARE(help[15], QStringLiteral("The preview shows the selected image as it will be saved; \"Before\" and \"Split\" "
                                      "compare it with the original, \"100%\" shows every pixel."));
    QCOMPARE(help[17], "For more detailed help, consult man tinctora-gui and man tinctora, "
                       "or the documentation in " + docs);
    QCOMPARE(boxes.messages().last().links.first().text, docs);

    // Ctrl+C is the colour-space command in the output box while nothing is
    // selected there (with a selection it copies: tst_desktop_habits).
    auto* box = child<QPlainTextEdit>(&window, "outputBox");
    box->setPlainText(QStringLiteral("some output"));
    box->setFocus();
    bool dialogSeen = false;
    QTimer::singleShot(0, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        dialogSeen = modal && modal->objectName() == QLatin1String("ColourSpaceDialog");
        if (modal)
            child<QPushButton>(modal, "cancelButton")->click();
    });
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(dialogSeen);
}

QTEST_MAIN(tst_main_window)
#include "tst_main_window.moc"
