// Exit: Ctrl+X anywhere in the window saves the settings, sliders and locks;
// during a batch the running file is allowed to finish first. A program of
// its own, since exiting ends the application's event loops (so the batch
// case runs first).
#include "form1.h"
#include "form_test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

// Qt Test runs the slots in the order they are declared, so the batch case has to stay first. Both
// cases take a hidden window and a newly written settings file as the signs of a completed exit.
class tst_form1_exit : public QObject {
    Q_OBJECT

private slots:
    void exitDuringABatchLetsTheRunningFileFinish();
    void ctrlXSavesEverything();
};

void tst_form1_exit::exitDuringABatchLetsTheRunningFileFinish()
{
    FreshSettings fresh;
    const QString log = fresh.folder() + QStringLiteral("/starts.log");
    qputenv("FAKE_TINCTORA_LOG", log.toLocal8Bit());
    // The delay has to be long enough for the 20 ms timer to ask for the exit while the first file
    // is still running.
    qputenv("FAKE_TINCTORA_SLOW_MS", "1500");
    form1 window;
    mySettings().TinctoraLocation = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/p/a slow.jpg")), QUrl::fromLocalFile(QStringLiteral("/p/b.jpg"))});
    window.ListView1_OLEDragDrop(&data);
    window.show();

    // cmdStart_Click does not return until the batch is over, so the exit has to be requested from
    // a timer that fires while events are processed inside that call. The log appearing shows that
    // a child has started, and the visibility check stops further requests once the window is
    // hidden.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (QFile::exists(log) && window.isVisible())
            window.tidyExit();
    });
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    window.cmdStart_Click(0);
    watch.stop();

    QVERIFY(!window.isVisible());
    QVERIFY(QFile::exists(fresh.iniPath()));
    // The bound sits 100 ms below the child's 1500 ms delay, to leave room for timer inaccuracy.
    QVERIFY2(clock.elapsed() >= 1400, "the running file was cut short");
    QVERIFY(child<QPlainTextEdit>(&window, "Text1")->toPlainText().endsWith(QStringLiteral("\nFinished")));
    QFile starts(log);
    QVERIFY(starts.open(QIODevice::ReadOnly));
    // The fake converter's log gets one line for each start, so a single newline means one start.
    QCOMPARE(starts.readAll().count('\n'), 1);  // the second file never started
}

void tst_form1_exit::ctrlXSavesEverything()
{
    FreshSettings fresh;
    form1 window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // Lock 1 ties the saturation sliders together. With it off, moving red to 1300 leaves green at
    // 1000, which the saved file must show below.
    window.setLockState(1, 0);
    window.setSliderValue(0, 1300);
    window.setSliderValue(4, 700);  // the brightness lock moves 3 and 5 along
    window.setSliderValue(6, 2000);
    mySettings().OutputNameString = QStringLiteral("_new");

    auto* box = child<QPlainTextEdit>(&window, "Text1");
    // The text box has the focus on purpose: an editor normally takes Ctrl+X as Cut, and the
    // window's Exit has to win over that.
    box->setFocus();
    // With no settings file beforehand, whatever is read below can only have been written by the
    // key press.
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

QTEST_MAIN(tst_form1_exit)
#include "tst_form1_exit.moc"
