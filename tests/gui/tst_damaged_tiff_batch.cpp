// SPDX-License-Identifier: Apache-2.0
// A batch with the real converter and a damaged TIFF: the file is written
// but ends as a failed file, and the output box says why.
#include "main_window.h"
#include "window_test_support.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <tiffio.h>

#include "picture_writers.h"

class tst_damaged_tiff_batch : public QObject {
    Q_OBJECT

private slots:
    void damagedTiffEndsAsAFailedFileWithItsReason();
};

void tst_damaged_tiff_batch::damagedTiffEndsAsAFailedFileWithItsReason()
{
    FreshSettings settings;
    settings.settings().TinctoraLocation = QStringLiteral(TINCTORA_EXE);
    QTemporaryDir dir;
    const QString damaged = dir.filePath(QStringLiteral("damaged.tif"));
    const QString sound = dir.filePath(QStringLiteral("sound.tif"));
    TiffPage page;
    page.width = 64;
    page.height = 32;
    page.tileWidth = page.tileLength = 16;
    page.paint = [](std::uint32_t x, std::uint32_t y, unsigned s) { return (x + y * 3 + s * 40) & 255; };
    for (const QString& path : {damaged, sound})
        QVERIFY(writeTiff(QFile::encodeName(path).constData(), {page}));
    // The 4th tile's data far past the end of the file.
    QVERIFY(setTiffTableEntry(QFile::encodeName(damaged).constData(), TIFFTAG_TILEOFFSETS, 3, 10000000));

    MainWindow window(settings.settings());
    dropFiles(window, {damaged, sound});
    child<QPushButton>(&window, "startButton")->click();
    QVERIFY(waitForBatchEnd(window));

    QCOMPARE(child<QLabel>(&window, "progressLabel")->text(), QStringLiteral("Finished (1 of 2 failed)"));
    const QString output = child<QPlainTextEdit>(&window, "outputBox")->toPlainText();
    QVERIFY2(output.contains(damaged + QStringLiteral(": 1 of 8 tiles could not be read and is black in the output - "
                                                      "written from a damaged input")),
             qPrintable(output));
    QVERIFY2(output.endsWith(QStringLiteral("\n\n1 of 2 files failed:\n    ") + damaged), qPrintable(output));
    // Its output is written all the same, as is the sound file's.
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("damaged_fixed.jpg"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("sound_fixed.jpg"))));
}

QTEST_MAIN(tst_damaged_tiff_batch)
#include "tst_damaged_tiff_batch.moc"
