// SPDX-License-Identifier: Apache-2.0
// A batch with the real converter where the outputs exist already: a kept
// output shows as skipped, and a numbered output is the one the viewer gets.
#include "main_window.h"
#include "window_test_support.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "picture_writers.h"

namespace {

// TINCTORA_HELPERS_DIR has to be a string literal: it is joined to the rest of the path by placing
// the two literals side by side.
const QString kFakeViewer = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_tinctora");

// A file that cannot be opened reads as empty. A missing output therefore fails the comparison
// with its old text, and a log that is not written yet simply counts zero lines.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two small TIFF inputs in dir, the first with an output in its way.
QStringList inputsWithOneOutputTaken(const QTemporaryDir& dir)
{
    TiffPage page;
    page.width = 32;
    page.height = 16;
    // The mask keeps each sample within 0 to 255 by wrapping: x 31, y 15, s 2 gives 155 + 15 + 120
    // = 290, stored as 34.
    page.paint = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x * 5 + y + s * 60) & 255; };
    QStringList inputs;
    for (const char* name : {"taken.tif", "free.tif"}) {
        inputs.append(dir.filePath(QLatin1String(name)));
        if (!writeTiff(QFile::encodeName(inputs.last()).constData(), {page}))
            return {};
    }
    // This is the name the converter would give the output of taken.tif. Nothing is put in the way
    // of free.tif, so one batch covers both situations.
    QFile old(dir.filePath(QStringLiteral("taken_fixed.jpg")));
    if (!old.open(QIODevice::WriteOnly) || old.write("an older output") < 0)
        return {};
    // The failure paths above return an empty list instead, which the callers' check for two
    // inputs turns into a test failure before a window is made.
    return inputs;
}

}  // namespace

// Each test builds its own folder, settings and window, chooses through IfOutputExists what
// happens to the occupied name, then drops both files and presses the start button. The verdict
// comes from the window's state and from the files on disk.
class tst_existing_outputs_batch : public QObject {
    Q_OBJECT

private slots:
    void keptOutputShowsAsSkipped();
    void viewerGetsTheNumberedOutput();
};

void tst_existing_outputs_batch::keptOutputShowsAsSkipped()
{
    QTemporaryDir dir;
    const QStringList inputs = inputsWithOneOutputTaken(dir);
    QCOMPARE(inputs.size(), 2);
    FreshSettings settings;
    settings.settings().TinctoraLocation = QStringLiteral(TINCTORA_EXE);
    settings.settings().IfOutputExists = OutputSkip;
    MainWindow window(settings.settings());
    dropFiles(window, inputs);
    child<QPushButton>(&window, "startButton")->click();
    QVERIFY(waitForBatchEnd(window));

    QCOMPARE(window.entryState(0), MainWindow::EntryState::Skipped);
    QCOMPARE(window.entryState(1), MainWindow::EntryState::Converted);
    QCOMPARE(child<QLabel>(&window, "progressLabel")->text(), QStringLiteral("Finished (1 of 2 skipped: output exists)"));
    // The old text must still be there: existence alone would not tell a kept file from one that
    // was written again.
    QCOMPARE(contents(dir.filePath(QStringLiteral("taken_fixed.jpg"))), QByteArray("an older output"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("free_fixed.jpg"))));
}

void tst_existing_outputs_batch::viewerGetsTheNumberedOutput()
{
    QTemporaryDir dir;
    const QStringList inputs = inputsWithOneOutputTaken(dir);
    QCOMPARE(inputs.size(), 2);
    FreshSettings settings;
    settings.settings().TinctoraLocation = QStringLiteral(TINCTORA_EXE);
    settings.settings().IfOutputExists = OutputUnique;
    settings.settings().LaunchInViewer = 1;
    settings.settings().ImageViewerLocation = kFakeViewer;  // notes what it is given
    const QString viewerLog = dir.filePath(QStringLiteral("viewer.log"));
    // Child processes inherit the environment, so the variable has to be set before the batch
    // starts anything.
    qputenv("FAKE_TINCTORA_LOG", QFile::encodeName(viewerLog));
    MainWindow window(settings.settings());
    dropFiles(window, inputs);
    child<QPushButton>(&window, "startButton")->click();
    QVERIFY(waitForBatchEnd(window));

    QCOMPARE(child<QLabel>(&window, "progressLabel")->text(), QStringLiteral("Finished"));
    const QString numbered = dir.filePath(QStringLiteral("taken_fixed-1.jpg"));
    QVERIFY(QFile::exists(numbered));
    QCOMPARE(contents(dir.filePath(QStringLiteral("taken_fixed.jpg"))), QByteArray("an older output"));
    // The viewers are started detached: they may note their files in either order.
    QTRY_COMPARE(contents(viewerLog).count('\n'), 2);
    // The log ends in a newline, so splitting would leave an empty last entry if empty parts were
    // kept.
    QStringList viewed = QString::fromLocal8Bit(contents(viewerLog)).split(u'\n', Qt::SkipEmptyParts);
    // Sorting makes the comparison independent of which viewer wrote first; free_fixed.jpg then
    // comes before taken_fixed-1.jpg.
    viewed.sort();
    QCOMPARE(viewed, (QStringList{dir.filePath(QStringLiteral("free_fixed.jpg")), numbered}));
    qunsetenv("FAKE_TINCTORA_LOG");
}

QTEST_MAIN(tst_existing_outputs_batch)
#include "tst_existing_outputs_batch.moc"
