// SPDX-License-Identifier: Apache-2.0
// The batch run, against a stand-in converter that notes each start in a log.
#include "message_boxes.h"
#include "process_runner.h"
#include "main_window.h"
#include "window_test_support.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// The macro is a string literal, so the compiler joins it with the program name into one path.
// Several tests also set this program as the image viewer, so converter and viewer runs end up in
// the same log.
const QString kFakeConverter = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");

// A window whose converter is the stand-in, with the given images listed.
struct BatchFixture {
    // The order of these members matters: the log path and the window are both initialised from
    // the settings, so the settings must be built first. Destruction runs the other way round, so
    // the window goes before the settings it was given.
    FreshSettings settings;
    QString logPath = settings.folder() + QStringLiteral("/starts.log");
    MainWindow window{settings.settings()};

    // The log path travels through the process environment, which child processes inherit, so it
    // must be set before a batch starts, and the fixture built last decides where starts are
    // logged. The window already exists when the converter location is changed here, so the tests
    // count on settings being read when a batch starts.
    explicit BatchFixture(const QStringList& images)
    {
        qputenv("FAKE_TINCTORA_LOG", logPath.toLocal8Bit());
        settings.settings().TinctoraLocation = kFakeConverter;
        dropFiles(window, images);
    }

    // One list of arguments per converter start.
    QList<QStringList> starts() const
    {
        QList<QStringList> runs;
        QFile log(logPath);
        // A log that can't be opened gives an empty list, which is how a test sees that nothing
        // was launched. Each line is one run with its arguments split at tabs, so spaces in paths
        // survive. The empty piece after the last newline is skipped.
        if (log.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    runs.append(QString::fromLocal8Bit(line).split(u'\t'));
        return runs;
    }

    QString label() const { return child<QLabel>(&window, "progressLabel")->text(); }
    QProgressBar* bar() const { return child<QProgressBar>(&window, "progressBar"); }
    // Presses Start and handles events until the batch has ended.
    void start()
    {
        child<QPushButton>(&window, "startButton")->click();
        // Timers set up by a test fire inside this wait. A failed QVERIFY returns only from this
        // helper, so the calling test carries on with its next line.
        QVERIFY(waitForBatchEnd(window));
    }
};

// Keeps the order of the names, so a result can be compared by index with the list. The folder has
// a space in it, so a path split at spaces would show up as extra arguments.
QStringList images(const QStringList& names)
{
    QStringList paths;
    for (const QString& name : names)
        paths.append(pic(QStringLiteral("/photos/my trip/") + name));
    return paths;
}

}  // namespace

class tst_main_window_batch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails, so an absent
    // helper is reported with its path instead of as a string of failed batches.
    void initTestCase() { QVERIFY2(QFile::exists(kFakeConverter), qPrintable(kFakeConverter)); }
    void eightFilesCountUpToFinished();
    void longCountsFitTheProgressLabel();
    void stopDuringTheThirdOfFive();
    void stopDuringTheLastFile();
    void entriesShowTheirStateAndWhyTheyFailed();
    void controlsLockedWhileRunning();
    void missingConverterOrEmptyList();
    void viewerMissingEndsTheBatch();
    void viewerGetsTheCorrectedFileAsOneArgument();
    void keptOutputIsSkippedNotConvertedNorFailed();
    void viewerGetsTheNameTheConverterChose();
};

void tst_main_window_batch::eightFilesCountUpToFinished()
{
    const QStringList eight = images({"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg"});
    BatchFixture f(eight);
    // The spy is created after the images are dropped, so it records only what the run itself
    // emits: first an empty text, then one text per file, then the last word.
    QSignalSpy labels(&f.window, &MainWindow::progressTextChanged);
    f.start();

    QStringList seen;
    for (const QList<QVariant>& args : labels)
        seen.append(args.first().toString());
    // Each file's start names it by its place in the batch.
    QCOMPARE(seen, (QStringList{"", "1 of 8", "2 of 8", "3 of 8", "4 of 8", "5 of 8", "6 of 8", "7 of 8", "8 of 8",
                                "Finished"}));
    QCOMPARE(f.label(), QStringLiteral("Finished"));
    QCOMPARE(f.bar()->maximum(), 8);
    QCOMPARE(f.bar()->value(), 8);

    // Each image once, in list order, with the arguments whole.
    const QList<QStringList> starts = f.starts();
    // A mismatch leaves the test here, so the indexing below can't run past the end of the list.
    QCOMPARE(starts.size(), 8);
    for (int i = 0; i < 8; ++i)
        QCOMPARE(starts[i], (QStringList{"-f_fixed", "-v3", "-a0", eight[i]}));

    // The output box shows the quoted command lines and the converter's text.
    const QString output = child<QPlainTextEdit>(&f.window, "outputBox")->toPlainText();
    QVERIFY(output.startsWith(QStringLiteral("Processing 8 files...please wait\n")));
    const QString firstCommand =
        QStringLiteral("\"%1\" -f_fixed -v3 -a0 \"%2\"").arg(kFakeConverter, eight[0]);
    // The newlines on both sides require the command to stand on a line of its own, with program
    // and image path in quotes.
    QVERIFY2(output.contains(QStringLiteral("\n") + firstCommand + QStringLiteral("\n")), qPrintable(output));
    // The converter is started once per image, so its own count reads 1 of 1 even for the eighth
    // file.
    QVERIFY(output.contains(QStringLiteral("Processing 1 of 1: ") + eight[7]));
    QVERIFY(!f.window.isBatchRunning());
}

void tst_main_window_batch::longCountsFitTheProgressLabel()
{
    QStringList many;
    for (int i = 1; i <= 120; ++i)
        many.append(QStringLiteral("img%1.jpg").arg(i));
    BatchFixture f(images(many));
    // The width of the label is only meaningful once the window is shown and laid out, so this
    // comes before any text is measured.
    f.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.window));
    auto* label = child<QLabel>(&f.window, "progressLabel");
    QStringList cut;
    // Each text is measured as it is announced, with the font the label has at that moment. Texts
    // that would be cut off are collected, so a failure lists all of them, the longest being "120
    // of 120".
    connect(&f.window, &MainWindow::progressTextChanged, this, [&](const QString& text) {
        if (label->fontMetrics().horizontalAdvance(text) > label->contentsRect().width())
            cut.append(text);
    });
    f.start();

    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u',')));
    QCOMPARE(f.starts().size(), 120);
    QCOMPARE(f.label(), QStringLiteral("Finished"));
    QCOMPARE(label->font(), f.window.font());  // short texts keep the window's font
}

void tst_main_window_batch::stopDuringTheThirdOfFive()
{
    BatchFixture f(images({"a.jpg", "b.jpg", "c slow.jpg", "d.jpg", "e.jpg"}));
    QSignalSpy labels(&f.window, &MainWindow::progressTextChanged);

    QTimer watch;
    bool stopped = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        // A start is logged while its run is under way, so three lines mean the third file is
        // being converted. The count stays at three after the click, and the flag keeps later
        // ticks from clicking again.
        if (!stopped && f.starts().size() == 3) {
            stopped = true;
            QTest::mouseClick(child<QPushButton>(&f.window, "stopButton"), Qt::LeftButton);
        }
    });
    // The timer needs an event loop, which only runs inside the wait in start(), so it is started
    // before that call.
    watch.start(20);
    QElapsedTimer clock;
    clock.start();
    f.start();
    watch.stop();

    QVERIFY(stopped);
    // The third file is a slow one: ending well within this limit shows that the running converter
    // was ended, not waited for.
    QVERIFY2(clock.elapsed() < 20000, "the slow file ran to its end");
    QCOMPARE(f.starts().size(), 3);
    QCOMPARE(f.label(), QStringLiteral("Stopped"));
    // Two files were done by then, yet a stopped batch sets the bar back to zero.
    QCOMPARE(f.bar()->value(), 0);
    QCOMPARE(labels.last().first().toString(), QStringLiteral("Stopped"));
    QVERIFY(!f.window.isBatchRunning());
    QVERIFY(child<QPushButton>(&f.window, "startButton")->isEnabled());
    QVERIFY(!child<QPushButton>(&f.window, "stopButton")->isEnabled());

    // The entries say how far the batch came: the one stopped and those after
    // it were not converted.
    using State = MainWindow::EntryState;
    // a.jpg and b.jpg had ended before the stop, c slow.jpg was cut short, and d.jpg and e.jpg
    // were never launched; the last three share one state.
    const QList<State> states{State::Converted, State::Converted, State::NotConverted, State::NotConverted,
                              State::NotConverted};
    auto* list = child<QListWidget>(&f.window, "imageList");
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(f.window.entryState(i), states[i]);
        QVERIFY(list->item(i)->text().endsWith(MainWindow::entryStateText(states[i])));
    }
}

void tst_main_window_batch::entriesShowTheirStateAndWhyTheyFailed()
{
    BatchFixture f(images({"a.jpg", "b fail.jpg", "c slow.jpg"}));
    // The converter inherits this when it is launched, so it has to be set before start(). At one
    // tick every 20 ms, 400 ms leaves room for about twenty looks at the third file while it runs.
    qputenv("FAKE_TINCTORA_SLOW_MS", "400");
    auto* list = child<QListWidget>(&f.window, "imageList");
    using State = MainWindow::EntryState;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(f.window.entryState(i), State::Idle);
        // Before a run the entry shows the bare file name and its tool tip is the full path;
        // states and reasons are added to these later.
        QCOMPARE(list->item(i)->text(), QFileInfo(list->item(i)->toolTip()).fileName());
    }

    // While the third file runs, the first two have ended and it converts.
    QList<State> during;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // Takes a single sample: once the list is filled, later ticks leave it alone.
        if (during.isEmpty() && f.starts().size() == 3)
            for (int i = 0; i < 3; ++i)
                during.append(f.window.entryState(i));
    });
    watch.start(20);
    f.start();
    watch.stop();
    // The environment belongs to the whole process, so the value is removed before it can reach
    // the second run below or other tests.
    qunsetenv("FAKE_TINCTORA_SLOW_MS");

    QCOMPARE(during, (QList<State>{State::Converted, State::Failed, State::Converting}));
    QCOMPARE(f.window.entryState(0), State::Converted);
    QCOMPARE(f.window.entryState(1), State::Failed);
    QCOMPARE(f.window.entryState(2), State::Converted);
    QCOMPARE(list->item(1)->text(), QStringLiteral("b fail.jpg  \u2014 failed"));
    // The converter's own reason, without the file's name, is the tool tip.
    const QString path = images({"b fail.jpg"}).first();
    QCOMPARE(list->item(1)->toolTip(), path + QStringLiteral("\nFailed: Can't open input file"));
    // The role holds the bare reason, without the path and the "Failed: " that the tool tip puts
    // before it.
    QCOMPARE(list->item(1)->data(MainWindow::kReasonRole).toString(), QStringLiteral("Can't open input file"));

    // The next Start begins every entry as waiting again.
    QStringList firstSeen;
    // Connected after the first run, so it hears only the second. The first entry is expected to
    // be converting already when "1 of 3" is announced, so its state must change before the signal
    // goes out.
    connect(&f.window, &MainWindow::progressTextChanged, this, [&](const QString& text) {
        if (text == QStringLiteral("1 of 3"))
            for (int i = 0; i < 3; ++i)
                firstSeen.append(MainWindow::entryStateText(f.window.entryState(i)));
    });
    f.start();
    QCOMPARE(firstSeen, (QStringList{"converting", "waiting", "waiting"}));
}

// With no file left to launch, the batch could be taken for complete; the stop must still win,
// giving "Stopped" and an empty bar.
void tst_main_window_batch::stopDuringTheLastFile()
{
    BatchFixture f(images({"a.jpg", "b slow.jpg"}));
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        // There is no flag here: the count stays at two, so ticks may call stopBatch() again until
        // the batch has ended, and repeated calls must do no harm.
        if (f.starts().size() == 2)
            f.window.stopBatch();
    });
    watch.start(20);
    f.start();
    watch.stop();

    QCOMPARE(f.starts().size(), 2);
    QCOMPARE(f.label(), QStringLiteral("Stopped"));
    QCOMPARE(f.bar()->value(), 0);
}

void tst_main_window_batch::controlsLockedWhileRunning()
{
    BatchFixture f(images({"a slow.jpg", "b.jpg"}));
    // Collects the name of each control in the wrong state. A QVERIFY inside the lambda would
    // leave only the lambda, and a list shows all the offenders at once.
    QStringList during;
    QTimer watch;
    bool done = false;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (done || f.starts().isEmpty())
            return;
        // Set before the calls below, so that a tick arriving while one of them handles events
        // does not run the checks again.
        done = true;
        auto enabled = [&](const char* name) { return child<QWidget>(&f.window, name)->isEnabled(); };
        auto actionEnabled = [&](const char* name) { return child<QAction>(&f.window, name)->isEnabled(); };
        if (enabled("startButton")) during << "Start";
        if (enabled("addButton")) during << "Add";
        if (enabled("removeButton")) during << "Remove";
        if (actionEnabled("preferencesAction")) during << "Preferences";
        if (actionEnabled("colourSpacesAction")) during << "Color Spaces";
        // Stop is the one control that must be on during a run, so its test is the other way
        // round.
        if (!enabled("stopButton")) during << "Stop is off";
        // The sliders show what the batch writes: they wait for its end.
        for (int i = 0; i < 7; ++i)
            if (enabled(qPrintable(QStringLiteral("slider_%1").arg(i)))) during << QStringLiteral("slider %1").arg(i);
        if (enabled("lockBox_0") || enabled("lockBox_1")) during << "Lock";
        if (enabled("resetButton")) during << "Reset All";
        if (child<QWidget>(&f.window, "slider_0")->toolTip().isEmpty()) during << "no word why the sliders are off";
        if (actionEnabled("addFilesAction")) during << "Ctrl+O";

        // Neither a second batch, nor list changes, nor dialogs get through.
        f.window.startBatch();
        // Everything is selected first, so that the removal would have something to take away if
        // it were let through.
        child<QListWidget>(&f.window, "imageList")->selectAll();
        f.window.removeSelectedImages();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pic(QStringLiteral("/photos/late.jpg")))});
        f.window.addDroppedFiles(&data);
        f.window.showPreferences();
        // Ends the batch during the first file, so b.jpg is never launched and exactly one start
        // is expected below.
        f.window.stopBatch();
    });
    watch.start(20);
    f.start();
    watch.stop();

    QVERIFY(done);
    QVERIFY2(during.isEmpty(), qPrintable(during.join(u',')));
    QCOMPARE(f.starts().size(), 1);
    // The unchanged list shows that both the removal and the drop were ignored, though they were
    // called directly and not through the disabled buttons.
    QCOMPARE(f.window.imagePaths(), images({"a slow.jpg", "b.jpg"}));
    QVERIFY(!f.window.findChild<QWidget*>(QStringLiteral("PreferencesDialog")));
    for (const char* name : {"startButton", "addButton", "removeButton", "slider_0", "slider_6", "lockBox_0",
                             "resetButton"})
        QVERIFY2(child<QWidget>(&f.window, name)->isEnabled(), name);
    QVERIFY(child<QWidget>(&f.window, "slider_0")->toolTip().isEmpty());
    QVERIFY(child<QAction>(&f.window, "preferencesAction")->isEnabled());
}

void tst_main_window_batch::missingConverterOrEmptyList()
{
    {
        BatchFixture f(images({"a.jpg"}));
        // Replaces the location the fixture has just set; the window must notice the change at the
        // next Start.
        f.settings.settings().TinctoraLocation = f.settings.folder() + QStringLiteral("/no such program");
        // Must exist before start(), so that the message box is recorded when it comes up.
        MessageBoxRecorder boxes;
        f.start();
        QCOMPARE(boxes.messages().size(), 1);
        QCOMPARE(boxes.messages().first().title, QStringLiteral("Cannot launch tinctora"));
        QCOMPARE(boxes.messages().first().icon, QMessageBox::Information);
        // The message says where the program was looked for.
        const QString text = boxes.messages().first().text;
        QVERIFY2(text.startsWith(QStringLiteral("The location of tinctora has not been set correctly.  "
                                                "Please set this in the preferences screen\n\nLooked for it at:\n")),
                 qPrintable(text));
        // The text lists more than one place: the configured path on an indented line, and the
        // folder of the running application.
        QVERIFY(text.contains(QStringLiteral("\n    ") + f.settings.settings().TinctoraLocation));
        QVERIFY(text.contains(QCoreApplication::applicationDirPath() + QStringLiteral("/tinctora")));
        QVERIFY(f.starts().isEmpty());
    }
    {
        // An empty list is a slip, not an error: a plain sentence, no box.
        BatchFixture f({});
        MessageBoxRecorder boxes;
        f.start();
        QVERIFY(boxes.messages().isEmpty());
        // The whole text is compared, so no "Processing" line may come before the sentence.
        QCOMPARE(child<QPlainTextEdit>(&f.window, "outputBox")->toPlainText(),
                 QStringLiteral("There are no pictures to convert. Add some with Add Files (Ctrl+O) "
                                "or drop them on the list."));
        QVERIFY(f.starts().isEmpty());
        QVERIFY(child<QPushButton>(&f.window, "startButton")->isEnabled());
    }
}

void tst_main_window_batch::viewerMissingEndsTheBatch()
{
    BatchFixture f(images({"a.jpg", "b.jpg", "c.jpg"}));
    f.settings.settings().LaunchInViewer = 1;
    // With viewing switched on but no viewer set, the first file converts and the launch after it
    // fails, which ends the batch before b.jpg.
    f.settings.settings().ImageViewerLocation.clear();
    MessageBoxRecorder boxes;
    f.start();

    QCOMPARE(f.starts().size(), 1);
    QCOMPARE(boxes.messages().size(), 1);
    QCOMPARE(boxes.messages().first().title, QStringLiteral("Error"));
    QCOMPARE(boxes.messages().first().icon, QMessageBox::Critical);
    QVERIFY(boxes.messages().first().text.startsWith(QStringLiteral("An error occurred while running tinctora: \n")));
    // The label keeps the count of the file at which the batch broke off, and the bar has already
    // counted that file, so neither "Finished" nor "Stopped" appears.
    QCOMPARE(f.label(), QStringLiteral("1 of 3"));
    QCOMPARE(f.bar()->value(), 1);
    QVERIFY(!f.window.isBatchRunning());
}

void tst_main_window_batch::viewerGetsTheCorrectedFileAsOneArgument()
{
    BatchFixture f(images({"a b.jpg"}));
    f.settings.settings().LaunchInViewer = 1;
    f.settings.settings().ImageViewerLocation = kFakeConverter;  // notes its arguments too
    f.settings.settings().OutputFileFormat = 2;
    MessageBoxRecorder boxes;
    f.start();

    QVERIFY(boxes.messages().isEmpty());
    // The viewer may write its line after the batch has ended, so this comparison is retried for a
    // while instead of being made once.
    QTRY_COMPARE(f.starts().size(), 2);
    // The suffix goes before the extension and the chosen format changes the extension: "a b.jpg"
    // becomes "a b_fixed.tif". A list of one element shows that the spaces did not split the path.
    QCOMPARE(f.starts().at(1), QStringList{QFileInfo(images({"a b.jpg"}).first()).absolutePath() + QStringLiteral("/a b_fixed.tif")});
    QCOMPARE(f.label(), QStringLiteral("Finished"));
}

void tst_main_window_batch::keptOutputIsSkippedNotConvertedNorFailed()
{
    BatchFixture f(images({"a.jpg", "b exists.jpg", "c fail.jpg"}));
    f.settings.settings().IfOutputExists = OutputSkip;
    f.settings.settings().LaunchInViewer = 1;
    f.settings.settings().ImageViewerLocation = kFakeConverter;  // its starts go to the log too
    MessageBoxRecorder boxes;
    f.start();

    QVERIFY(boxes.messages().isEmpty());
    using State = MainWindow::EntryState;
    QCOMPARE(f.window.entryState(0), State::Converted);
    QCOMPARE(f.window.entryState(1), State::Skipped);
    QCOMPARE(f.window.entryState(2), State::Failed);
    auto* list = child<QListWidget>(&f.window, "imageList");
    QCOMPARE(list->item(1)->text(), QStringLiteral("b exists.jpg  \u2014 skipped: its output exists"));
    const QString path = images({"b exists.jpg"}).first();
    QCOMPARE(list->item(1)->toolTip(), path + QStringLiteral("\nSkipped: its output ") + path + QStringLiteral(".old exists"));
    QCOMPARE(list->item(1)->foreground(), list->item(0)->foreground());  // not marked as a failure
    // Counted apart: not among the failed files, and named in the last word.
    QCOMPARE(f.label(), QStringLiteral("Finished (1 of 3 failed, 1 skipped: output exists)"));
    QVERIFY(!child<QPlainTextEdit>(&f.window, "outputBox")->toPlainText().contains(QStringLiteral("\n    ") + path));
    // Skipped and failed files move the bar on just as converted ones do.
    QCOMPARE(f.bar()->value(), 3);
    // Three converter runs and a viewer for each file that ran, none for the kept one.
    // (A viewer is started detached: its line may come before or after the next run's.)
    QTRY_COMPARE(f.starts().size(), 5);
    QStringList viewed;
    for (const QStringList& run : f.starts())
        if (run.size() == 1)
            viewed.append(QFileInfo(run.first()).fileName());
    // Sorted because the order of detached viewers is not fixed. The file whose conversion failed
    // is still shown; only the skipped one is missing.
    viewed.sort();
    QCOMPARE(viewed, (QStringList{"a_fixed.jpg", "c fail_fixed.jpg"}));

    // Alone, the skipped file is all the last word speaks of.
    BatchFixture g(images({"b exists.jpg"}));
    g.settings.settings().IfOutputExists = OutputSkip;
    g.start();
    QCOMPARE(g.label(), QStringLiteral("Finished (1 of 1 skipped: output exists)"));
}

void tst_main_window_batch::viewerGetsTheNameTheConverterChose()
{
    // With --if-exists=unique the converter picks a numbered name and says so
    // on its "Processing" line; the viewer gets that name, not the predicted one.
    BatchFixture f(images({"a b.jpg"}));
    f.settings.settings().IfOutputExists = OutputUnique;
    f.settings.settings().LaunchInViewer = 1;
    f.settings.settings().ImageViewerLocation = kFakeConverter;
    // Differs from the "a b_fixed.jpg" that would be predicted from the input name, so the two
    // cases can't be confused.
    const QString chosen = QFileInfo(images({"a b_fixed-3.jpg"}).first()).absoluteFilePath();
    qputenv("FAKE_TINCTORA_WRITES", chosen.toLocal8Bit());
    f.start();
    // Cleared so that later tests don't inherit the name. Processes already launched keep their
    // own copy of the environment.
    qunsetenv("FAKE_TINCTORA_WRITES");

    QTRY_COMPARE(f.starts().size(), 2);
    QVERIFY(f.starts().at(0).contains(QStringLiteral("--if-exists=unique")));
    QCOMPARE(f.starts().at(1), QStringList{chosen});
    QCOMPARE(f.window.entryState(0), MainWindow::EntryState::Converted);
}

// Supplies main() with an application object and runs the slots. The class is declared in a source
// file, so its moc output has to be included below.
QTEST_MAIN(tst_main_window_batch)
#include "tst_main_window_batch.moc"
