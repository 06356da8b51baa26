// SPDX-License-Identifier: Apache-2.0
// Exit: Ctrl+X anywhere in the window saves the settings, sliders and locks;
// during a batch the running file is allowed to finish first. A program of
// its own, since exiting ends the application's event loops (so the batch
// case runs first).
#include "main_window.h"
#include "message_boxes.h"
#include "window_test_support.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

class tst_main_window_exit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs private slots in declaration order, so this one has to stay at the top.
    void exitDuringABatchLetsTheRunningFileFinish();
    void ctrlXSavesEverything();
    void closeThenStartRestoresEverything();
};

void tst_main_window_exit::exitDuringABatchLetsTheRunningFileFinish()
{
    FreshSettings fresh;
    const QString log = fresh.folder() + QStringLiteral("/starts.log");
    qputenv("FAKE_TINCTORA_LOG", log.toLocal8Bit());
    qputenv("FAKE_TINCTORA_SLOW_MS", "1500");
    MainWindow window(fresh.settings());
    fresh.settings().TinctoraLocation = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(pic(QStringLiteral("/p/a slow.jpg"))), QUrl::fromLocalFile(pic(QStringLiteral("/p/b.jpg")))});
    window.addDroppedFiles(&data);
    window.show();

    MessageBoxRecorder boxes;
    // Queued before the batch starts, because the question comes up from the timer while the test
    // is waiting.
    boxes.queueAnswer(QMessageBox::Yes);  // leave while the batch runs
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // The log exists only once the converter has started, so the exit falls inside the first
        // file's 1500 ms. The visibility check stops further calls once the window is gone.
        if (QFile::exists(log) && window.isVisible())
            window.saveAndQuit();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    window.startBatch();
    QVERIFY(waitForBatchEnd(window));
    watch.stop();

    QVERIFY(!window.isVisible());
    QVERIFY(QFile::exists(fresh.iniPath()));
    // The clock starts before the batch, so a full run takes at least the 1500 ms delay; 1400
    // leaves 100 ms for timer inaccuracy.
    QVERIFY2(clock.elapsed() >= 1400, "the running file was cut short");
    QVERIFY(child<QPlainTextEdit>(&window, "outputBox")->toPlainText().endsWith(QStringLiteral("\nFinished")));
    QFile starts(log);
    QVERIFY(starts.open(QIODevice::ReadOnly));
    QCOMPARE(starts.readAll().count('\n'), 1);  // the second file never started
}

void tst_main_window_exit::ctrlXSavesEverything()
{
    FreshSettings fresh;
    MainWindow window(fresh.settings());
    window.show();
    // Focus and shortcuts need an active window, not merely a visible one.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Lock 1 ties sliders 0 to 2 and lock 0 ties 3 to 5. With lock 1 off, red goes to 1300 while
    // green stays at 1000.
    window.setLockState(1, 0);
    window.setSliderValue(0, 1300);
    window.setSliderValue(4, 700);  // the brightness lock moves 3 and 5 along
    window.setSliderValue(6, 2000);
    fresh.settings().OutputNameString = QStringLiteral("_new");

    auto* box = child<QPlainTextEdit>(&window, "outputBox");
    // Ctrl+X is also the usual key for Cut, so a focused text box is where the window's shortcut
    // could be swallowed.
    box->setFocus();
    // Proves that neither building the window nor moving sliders writes the file, so what is read
    // below comes from the exit.
    QVERIFY(!QFile::exists(fresh.iniPath()));
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);

    QVERIFY(!window.isVisible());
    QSettings ini(fresh.iniPath(), QSettings::IniFormat);  // [General] holds the top-level keys
    QCOMPARE(ini.value("Saturation_Red").toString(), QStringLiteral("1300"));
    QCOMPARE(ini.value("Saturation_Green").toString(), QStringLiteral("1000"));
    QCOMPARE(ini.value("Gamma_Shadows").toString(), QStringLiteral("700"));
    QCOMPARE(ini.value("Gamma_MidTones").toString(), QStringLiteral("700"));
    QCOMPARE(ini.value("Gamma_Highlights").toString(), QStringLiteral("700"));
    QCOMPARE(ini.value("Push_Process_Stops").toString(), QStringLiteral("2000"));
    QCOMPARE(ini.value("Lock_Sliders_Saturation").toString(), QStringLiteral("0"));
    QCOMPARE(ini.value("Lock_Sliders_Gamma").toString(), QStringLiteral("1"));
    QCOMPARE(ini.value("OutputNameString").toString(), QStringLiteral("_new"));
}

void tst_main_window_exit::closeThenStartRestoresEverything()
{
    // What a user sees after closing the window and starting the program
    // again: the real sliders, whose locks would copy values if restored in
    // the wrong order, and every setting of the dialogs.
    FreshSettings fresh;
    // In thousandths. The values within each locked group differ, so a lock copying one over its
    // neighbours would show.
    const int sliders[7] = {1200, 900, 1000, 600, 1900, 1000, 2500};
    Settings chosen;
    chosen.TinctoraLocation = QStringLiteral("/opt/my tools/tinctora");
    chosen.ImageViewerLocation = QStringLiteral("/usr/bin/image viewer");
    chosen.LaunchInViewer = 1;
    chosen.JPEGQuality = 75;
    chosen.JPEGUseInputValue = 0;
    chosen.OutputNameString = QStringLiteral("_warm");
    chosen.CommandLineArgs = QStringLiteral("-v1 -bs2");
    chosen.TransferTimeStamp = 1;
    chosen.OutputFileFormat = 2;
    chosen.useInputColorSpace = 1;
    chosen.useOutputColorSpace = 1;
    chosen.inputColorSpace = QStringLiteral("/spaces/camera one.txt");
    chosen.outputColorSpace = QStringLiteral("/spaces/out.txt");
    {
        MainWindow window(fresh.settings());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Both locks come off first; otherwise setting slider 1 to 900 would also overwrite the
        // 1200 just given to slider 0.
        window.setLockState(0, 0);
        window.setLockState(1, 0);
        for (int i = 0; i < 7; ++i)
            window.setSliderValue(i, sliders[i]);
        window.setLockState(1, 1);  // ticked while the three values differ
        // The assignment below replaces the whole object, ini path included, so the path is
        // carried over first.
        chosen.setIniFile(fresh.settings().iniFile());
        fresh.settings() = chosen;
        window.close();
        QVERIFY(!window.isVisible());
    }

    // A new start: defaults first, then the file.
    Settings restarted;
    // The path is all this object is given; the values compared below have to come from the file.
    restarted.setIniFile(fresh.iniPath());
    MainWindow window(restarted);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(window.sliderValue(i), sliders[i]);
    QCOMPARE(window.lockState(0), 0);
    QCOMPARE(window.lockState(1), 1);
    // The label must follow the restored slider: 900 reads as 0.90.
    QCOMPARE(child<QLabel>(&window, "valueLabel_1")->text(), QStringLiteral("0.90"));
    const Settings& s = restarted;
    QCOMPARE(s.TinctoraLocation, chosen.TinctoraLocation);
    QCOMPARE(s.ImageViewerLocation, chosen.ImageViewerLocation);
    QCOMPARE(s.LaunchInViewer, 1);
    QCOMPARE(s.JPEGQuality, 75);
    QCOMPARE(s.JPEGUseInputValue, 0);
    QCOMPARE(s.OutputNameString, chosen.OutputNameString);
    QCOMPARE(s.CommandLineArgs, chosen.CommandLineArgs);
    QCOMPARE(s.TransferTimeStamp, 1);
    QCOMPARE(s.OutputFileFormat, 2);
    QCOMPARE(s.useInputColorSpace, 1);
    QCOMPARE(s.useOutputColorSpace, 1);
    QCOMPARE(s.inputColorSpace, chosen.inputColorSpace);
    QCOMPARE(s.outputColorSpace, chosen.outputColorSpace);
    // Sliders 2 and 5 stand at 1000 and add no switch; 1200 becomes -sr1.2. The colour-space paths
    // are quoted, as one contains a space.
    QCOMPARE(window.getArguments(),
             QStringLiteral(" -i\"/spaces/camera one.txt\" -o\"/spaces/out.txt\" -sr1.2 -sg0.9 -gl0.6 -gm1.9 -pp2.5"
                            " -q75 -f_warm -v1 -bs2 -e -a2"));
}

QTEST_MAIN(tst_main_window_exit)
#include "tst_main_window_exit.moc"
