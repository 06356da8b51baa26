// SPDX-License-Identifier: Apache-2.0
// Stop while a child runs: the runner asks the child to end (SIGTERM) and
// kills it only when it has not ended within two seconds. The real
// converter, asked that way in the middle of a conversion, removes its
// temporary output before it ends, so Stop never leaves a partial file.
#include "message_boxes.h"
#include "process_runner.h"
#include "runner_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString fakeChild = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_child");
const QString converter = QStringLiteral(TINCTORA_EXE);

}  // namespace

class TestHostileStop : public QObject {
    Q_OBJECT

private slots:
    void childIgnoringTermIsKilledAfterTwoSeconds();
    void converterStoppedMidwayLeavesNoFile();
};

void TestHostileStop::childIgnoringTermIsKilledAfterTwoSeconds()
{
    MessageBoxRecorder boxes;
    ProcessRunner runner;
    QElapsedTimer sinceStop;
    connect(&runner, &ProcessRunner::stdOutArrived, this, [&](const QString& piece) {
        if (!piece.isEmpty() && !sinceStop.isValid()) {
            sinceStop.start();
            runner.killProcess();
        }
    });
    QCOMPARE(runToEnd(runner, fakeChild, {"ignore-term", "out:ready\n", "sleep:60000"}), 0);
    QVERIFY(sinceStop.isValid());
    // Given its two seconds, and not much more.
    QVERIFY2(sinceStop.elapsed() >= 1900, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY2(sinceStop.elapsed() < 15000, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY(boxes.messages().isEmpty());
}

void TestHostileStop::converterStoppedMidwayLeavesNoFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(3000, 2000, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y) {
        uchar* row = picture.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            row[3 * x] = static_cast<uchar>(x);
            row[3 * x + 1] = static_cast<uchar>(y);
            row[3 * x + 2] = static_cast<uchar>(x ^ y);
        }
    }
    const QString input = dir.filePath(QStringLiteral("big.jpg"));
    QVERIFY(picture.save(input, "JPEG", 90));
    const QByteArray before = [&] {
        QFile f(input);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    MessageBoxRecorder boxes;
    ProcessRunner runner;
    runner.setBufferSize(16);
    QString output;
    QElapsedTimer sinceStop;
    connect(&runner, &ProcessRunner::stdOutArrived, this, [&](const QString& piece) {
        output += piece;
        // The temporary output exists from before this line until the end.
        if (!sinceStop.isValid() && output.contains(QStringLiteral("Opening input image..."))) {
            sinceStop.start();
            runner.killProcess();
        }
    });
    QCOMPARE(runToEnd(runner, converter, {"-v3", input}), 0);
    QVERIFY2(sinceStop.isValid(), qPrintable(output));
    // It ended on the request, without the forced kill.
    QVERIFY2(sinceStop.elapsed() < 1900, qPrintable(QString::number(sinceStop.elapsed())));
    QVERIFY2(!output.contains(QStringLiteral("Finished")), qPrintable(output));
    const QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList{QStringLiteral("big.jpg")});
    QFile after(input);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

QTEST_MAIN(TestHostileStop)
#include "tst_hostile_stop.moc"
