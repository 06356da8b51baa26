// SPDX-License-Identifier: Apache-2.0
// The child process runner against the stand-in child program fake_child.
#include "message_boxes.h"
#include "process_runner.h"
#include "runner_test_support.h"

#include <QElapsedTimer>
#include <cstring>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Drives a ProcessRunner against a helper program whose arguments are a script of steps such as
// writing, sleeping and exiting, and compares what the runner reports with that script. A test
// that looks at output attaches its spy before the run starts, lets runToEnd return the exit code,
// then passes the recorded signals through pieces and joinedOutput. The contract is that text
// comes in non-empty pieces no longer than the buffer size, followed by one empty piece as the end
// mark. A start that fails gives no pieces, only the failed signal, and a stopped run gives exit
// code 0.
const QString fakeChild = QStringLiteral(TINCTORA_HELPERS_DIR "/fake_child");

// Keeps the order of emission and the empty pieces, because joinedOutput finds the end mark by its
// place in the list.
QStringList pieces(const QSignalSpy& spy)
{
    QStringList result;
    for (const QList<QVariant>& call : spy)
        result.append(call.at(0).toString());
    return result;
}

// Checks the stream's shape: non-empty pieces of at most maxPiece characters,
// then exactly one empty piece; returns their concatenation.
QString joinedOutput(const QStringList& all, int maxPiece)
{
    // Testing for an empty list first matters, as last() needs at least one element. Faults are
    // returned as text so that the caller's QCOMPARE prints them in place of the output.
    if (all.isEmpty() || !all.last().isEmpty())
        return QStringLiteral("<no final empty piece>");
    QString joined;
    // Stops before the end mark, so an empty piece met here is one too many: "ab", "", "" gives
    // "<bad piece 1: size 0>".
    for (qsizetype i = 0; i + 1 < all.size(); ++i) {
        if (all[i].isEmpty() || all[i].size() > maxPiece)
            return QStringLiteral("<bad piece %1: size %2>").arg(i).arg(all[i].size());
        joined += all[i];
    }
    return joined;
}

// Repeats 38 ASCII characters, so the length is also the number of bytes the child writes. The
// piece counts expected by the callers rest on that.
QString pattern(int length)
{
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u"abcdefghijklmnopqrstuvwxyz0123456789 \n"[i % 38]));
    return text;
}

}  // namespace

// Qt Test runs the private slots in the order declared, with initTestCase first. A slot ending in
// _data is not a test but fills the table of rows for the slot it is named after.
class TestProcessRunner : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void silentChildGivesOneEmptyPiece_data();
    void silentChildGivesOneEmptyPiece();
    void outputArrivesInPieces_data();
    void outputArrivesInPieces();
    void newRunnerReads256BytesAtATime();
    void secondRunWhileBusyIsRefused();
    void standardErrorIsMergedInOrder();
    void multiByteCharacterSplitAcrossReads();
    void startFailureIsReported_data();
    void startFailureIsReported();
    void killEndsTheRunOnce();
    void killEscalatesWhenTermIsIgnored();
    void killWithoutChildDoesNothing();
    void nextRunStartsFromTheFinishedHandler();
    void argumentsReachChildUnchanged();
    void eventsRunWhileChildIsSilent();
    void splitCommandLine_data();
    void splitCommandLine();
};

void TestProcessRunner::initTestCase()
{
    // A failure here makes Qt Test skip the other tests, so a helper that was not built shows up
    // once and not as a series of failed starts.
    QVERIFY2(QFile::exists(fakeChild), qPrintable("stand-in child missing: " + fakeChild));
}

void TestProcessRunner::silentChildGivesOneEmptyPiece_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("quick, status 0") << QStringList{} << 0;
    QTest::newRow("sleeps, status 3") << QStringList{"sleep:200", "exit:3"} << 3;
    QTest::newRow("status 255") << QStringList{"exit:255"} << 255;
}

void TestProcessRunner::silentChildGivesOneEmptyPiece()
{
    QFETCH(QStringList, steps);
    QFETCH(int, exitCode);
    ProcessRunner runner;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QCOMPARE(runToEnd(runner, fakeChild, steps), exitCode);
    // The expected list holds one empty string; it is not an empty list. A silent child must still
    // produce the end mark.
    QCOMPARE(pieces(spy), QStringList{QString()});
    QVERIFY(!runner.isRunning());
}

void TestProcessRunner::outputArrivesInPieces_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("slowly");  // written in several writes with pauses
    // 15, 16 and 17 lie around the 16-byte buffer the test sets. 70000 is more than a Linux pipe
    // holds by default, so the child can finish only if the runner keeps reading while it writes.
    for (int length : {1, 15, 16, 17, 1000, 70000})
        QTest::addRow("%d bytes at once", length) << length << false;
    QTest::newRow("300 bytes in three writes") << 300 << true;
}

void TestProcessRunner::outputArrivesInPieces()
{
    QFETCH(int, length);
    QFETCH(bool, slowly);
    const QString text = pattern(length);
    QStringList steps;
    if (slowly) {
        for (int part = 0; part < 3; ++part)
            steps << "out:" + text.mid(part * 100, 100) << "sleep:50";
    } else {
        steps << "out:" + text;
    }

    ProcessRunner runner;
    runner.setBufferSize(16);
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QCOMPARE(runToEnd(runner, fakeChild, steps), 0);

    const QStringList all = pieces(spy);
    QCOMPARE(joinedOutput(all, 16), text);
    // The least number of pieces, rounded up: 17 bytes need (17 + 15) / 16 = 2. It is only a lower
    // bound because a read may return less than a full buffer.
    QVERIFY(all.size() - 1 >= (length + 15) / 16);
}

void TestProcessRunner::newRunnerReads256BytesAtATime()
{
    ProcessRunner runner;
    QCOMPARE(runner.bufferSize(), 256);
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    // One write of 1000 bytes is atomic on a pipe, so all of it waits at once.
    QCOMPARE(runToEnd(runner, fakeChild, {"out:" + pattern(1000)}), 0);
    const QStringList all = pieces(spy);
    QCOMPARE(joinedOutput(all, 256), pattern(1000));
    QCOMPARE(all.size(), 5);  // 256 + 256 + 256 + 232, then the empty piece

    // Sizes out of range are brought to the nearest limit, 1 or 8012, and not refused.
    runner.setBufferSize(0);
    QCOMPARE(runner.bufferSize(), 1);
    runner.setBufferSize(1 << 20);
    QCOMPARE(runner.bufferSize(), 8012);
}

void TestProcessRunner::secondRunWhileBusyIsRefused()
{
    ProcessRunner runner;
    // -1 means not tried yet, 0 refused and 1 accepted. The handler tries only while it is -1, so
    // more output cannot lead to a second attempt.
    int innerStarts = -1;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    connect(&runner, &ProcessRunner::stdOutArrived, this, [&](const QString& piece) {
        if (!piece.isEmpty() && innerStarts == -1) {
            QVERIFY(runner.isRunning());
            innerStarts = runner.start(fakeChild, {"out:inner", "exit:9"}) ? 1 : 0;
        }
    });
    // The sleep keeps the outer child alive while the handler tries its start. Status 2 and the
    // lone text "outer" show that the refused start left the first run untouched.
    QCOMPARE(runToEnd(runner, fakeChild, {"out:outer", "sleep:100", "exit:2"}), 2);
    QCOMPARE(innerStarts, 0);
    QCOMPARE(joinedOutput(pieces(spy), 256), QStringLiteral("outer"));
    QVERIFY(!runner.isRunning());
}

void TestProcessRunner::standardErrorIsMergedInOrder()
{
    ProcessRunner runner;
    runner.setBufferSize(16);
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    // The steps alternate between the two streams. Reading them through separate pipes could not
    // guarantee this order.
    QCOMPARE(runToEnd(runner, fakeChild, {"out:one\n", "err:two\n", "out:three\n", "err:Error: four\n", "exit:1"}),
             1);
    QCOMPARE(joinedOutput(pieces(spy), 16), QStringLiteral("one\ntwo\nthree\nError: four\n"));
}

void TestProcessRunner::multiByteCharacterSplitAcrossReads()
{
    // In UTF-8 the accented letters take two bytes and the arrow three, so one-byte reads split
    // each of them. The runner has to hold an incomplete character back without sending an empty
    // piece, which would pass for the end mark.
    const QString text = QStringLiteral("caf\u00e9 \u2192 \u00fcber");
    ProcessRunner runner;
    runner.setBufferSize(1);
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QCOMPARE(runToEnd(runner, fakeChild, {"out:" + text}), 0);
    QCOMPARE(joinedOutput(pieces(spy), 1), text);
}

void TestProcessRunner::startFailureIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("code");
    // The codes are errno values: 2 for a file that does not exist, 13 for permission denied. The
    // test turns them into text with strerror.
    QTest::newRow("missing program") << "missing" << 2;
    QTest::newRow("missing program on the search path") << "bare" << 2;
    QTest::newRow("file without execute permission") << "plain" << 13;
    QTest::newRow("folder") << "folder" << 13;
}

void TestProcessRunner::startFailureIsReported()
{
    QFETCH(QString, kind);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString program = dir.filePath("no such program");
    if (kind == "bare") {
        // Without a slash the name is looked up along the search path.
        program = "tinctora-test-no-such-program";
    } else if (kind == "plain") {
        program = dir.filePath("plain.txt");
        // The object goes out of scope with this block, which flushes and closes the file before
        // the runner tries to start it.
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a program\n");
    } else if (kind == "folder") {
        program = dir.path();
    }

    // The runner says why by signal and shows nothing itself.
    MessageBoxRecorder boxes;
    ProcessRunner runner;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QSignalSpy failures(&runner, &ProcessRunner::failed);
    // The result is 0 here too, so the exit code alone cannot tell a failed start from a good run;
    // the failed signal does.
    QCOMPARE(runToEnd(runner, program, {"-v3"}), 0);
    QCOMPARE(spy.count(), 0);
    QVERIFY(boxes.messages().isEmpty());
    QCOMPARE(failures.size(), 1);
    // Program and reason go in with one arg call, so a marker such as %2 inside the path is not
    // replaced by the reason.
    QCOMPARE(failures.first().first().toString(), QStringLiteral("Could not start \"%1\": %2 (error %3)")
                                                      .arg(program, QString::fromLocal8Bit(std::strerror(code)))
                                                      .arg(code));
    QVERIFY(!runner.isRunning());
}

void TestProcessRunner::killEndsTheRunOnce()
{
    MessageBoxRecorder boxes;
    ProcessRunner runner;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    int killCalls = 0;
    connect(&runner, &ProcessRunner::stdOutArrived, this, [&](const QString& piece) {
        if (piece.isEmpty())
            return;
        // The stop is called from inside the runner's own signal, while it is still delivering
        // output.
        QCOMPARE(runner.killProcess(), 0);
        QCOMPARE(runner.killProcess(), 0);  // the second stop of this run does nothing
        ++killCalls;
    });

    QElapsedTimer clock;
    clock.start();
    // A stopped run reports 0, not the script's 5. The sleep outlasts the time limit below, so a
    // stop that did nothing cannot pass.
    QCOMPARE(runToEnd(runner, fakeChild, {"out:before stop\n", "sleep:30000", "out:never\n", "exit:5"}), 0);
    QVERIFY2(clock.elapsed() < 20000, "the child was not stopped");
    QCOMPARE(killCalls, 1);
    QCOMPARE(joinedOutput(pieces(spy), 256), QStringLiteral("before stop\n"));
    QVERIFY(boxes.messages().isEmpty());

    // The next run is not affected by the earlier stop.
    QCOMPARE(runToEnd(runner, fakeChild, {"exit:4"}), 4);
}

void TestProcessRunner::killEscalatesWhenTermIsIgnored()
{
    ProcessRunner runner;
    connect(&runner, &ProcessRunner::stdOutArrived, this, [&](const QString& piece) {
        if (!piece.isEmpty())
            runner.killProcess();
    });
    QElapsedTimer clock;
    clock.start();
    // "ready" is written after the child has begun to ignore SIGTERM. With the steps swapped, the
    // first signal could end it and the escalation would go untested.
    QCOMPARE(runToEnd(runner, fakeChild, {"ignore-term", "out:ready\n", "sleep:60000"}), 0);
    QVERIFY2(clock.elapsed() < 30000, "a child ignoring SIGTERM was not killed");
}

void TestProcessRunner::killWithoutChildDoesNothing()
{
    MessageBoxRecorder boxes;
    ProcessRunner runner;
    QSignalSpy failures(&runner, &ProcessRunner::failed);
    QCOMPARE(runner.killProcess(), 0);
    // Status 6 shows that a stop made with no child is not remembered and applied to the next run.
    QCOMPARE(runToEnd(runner, fakeChild, {"exit:6"}), 6);
    QCOMPARE(runner.killProcess(), 0);
    QVERIFY(boxes.messages().isEmpty());
    QVERIFY(failures.isEmpty());
}

void TestProcessRunner::nextRunStartsFromTheFinishedHandler()
{
    // The batch starts each file from the end of the one before.
    ProcessRunner runner;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QList<int> codes;
    // The runner must already count as idle when it emits finished, since a busy one refuses to
    // start. The handler starts runs "1" and "2" and stops at the third code.
    connect(&runner, &ProcessRunner::finished, this, [&](int code) {
        codes.append(code);
        if (codes.size() < 3)
            QVERIFY(runner.start(fakeChild, {QStringLiteral("out:%1").arg(codes.size()), "exit:7"}));
    });
    QVERIFY(runner.start(fakeChild, {"out:0"}));
    QVERIFY(runner.isRunning());  // start returns while the child runs
    QTRY_COMPARE(codes.size(), 3);
    QCOMPARE(codes, (QList<int>{0, 7, 7}));
    QCOMPARE(pieces(spy), (QStringList{"0", "", "1", "", "2", ""}));
    QVERIFY(!runner.isRunning());
}

void TestProcessRunner::argumentsReachChildUnchanged()
{
    const QStringList hostile{
        QStringLiteral("/tmp/my \"best\" photo's  copy.jpg"),
        QStringLiteral(" leading and trailing blanks "),
        QStringLiteral("$(touch /tmp/tinctora-should-not-exist); `id` | > *"),
        QStringLiteral("-iC:\\colour spaces\\in.txt"),
        QString(),
    };
    ProcessRunner runner;
    QSignalSpy spy(&runner, &ProcessRunner::stdOutArrived);
    QCOMPARE(runToEnd(runner, fakeChild, QStringList{"print-args"} + hostile), 0);
    QString expected;
    // The brackets make blanks at the ends visible, and the empty argument appears as "<>".
    for (const QString& argument : hostile)
        expected += "<" + argument + ">\n";
    QCOMPARE(joinedOutput(pieces(spy), 256), expected);
    QVERIFY(!QFile::exists("/tmp/tinctora-should-not-exist"));
}

void TestProcessRunner::eventsRunWhileChildIsSilent()
{
    ProcessRunner runner;
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(20);
    QCOMPARE(runToEnd(runner, fakeChild, {"sleep:600"}), 0);
    timer.stop();
    // A 20 ms timer could fire about 30 times in this run. Asking for 5 leaves room for a slow
    // machine, yet a wait that blocks the event loop would still fail.
    QVERIFY2(ticks >= 5, qPrintable(QStringLiteral("timer fired %1 times").arg(ticks)));
}

void TestProcessRunner::splitCommandLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("empty") << "" << QStringList{};
    QTest::newRow("blanks only") << "  \t " << QStringList{};
    QTest::newRow("one option") << "-v3" << QStringList{"-v3"};
    QTest::newRow("blanks and tabs separate") << "  -v3 \t-e  -s1,2 " << QStringList{"-v3", "-e", "-s1,2"};
    QTest::newRow("quotes group and vanish") << "-i\"/my spaces/in.txt\" -v3"
                                             << QStringList{"-i/my spaces/in.txt", "-v3"};
    QTest::newRow("quotes inside a word") << "a\"b c\"d" << QStringList{"ab cd"};
    QTest::newRow("empty quotes give an empty argument") << "\"\" x" << QStringList{"", "x"};
    QTest::newRow("unclosed quote runs to the end") << "-f\"_a b" << QStringList{"-f_a b"};
    QTest::newRow("shell characters are plain") << "$(id) ; | >" << QStringList{"$(id)", ";", "|", ">"};
}

void TestProcessRunner::splitCommandLine()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    // The leading :: is needed because inside the class the plain name means this test slot, which
    // hides the free function.
    QCOMPARE(::splitCommandLine(text), expected);
}

QTEST_MAIN(TestProcessRunner)
#include "tst_process_runner.moc"
