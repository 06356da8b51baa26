// SPDX-License-Identifier: Apache-2.0
// Runs one child program with its standard output and error merged into one
// stream, handing the output to the owner piece by piece while it runs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

class QProcess;
class QTimer;

// Splits a user-typed argument text into arguments: blanks (space, tab)
// separate arguments; double quotes group characters, blanks included, and
// are removed ("" gives an empty argument). Used only for text the user typed;
// program and file paths are always passed as arguments of their own.
QStringList splitCommandLine(const QString& text);

class ProcessRunner : public QObject {
    Q_OBJECT
    Q_PROPERTY(int bufferSize READ bufferSize WRITE setBufferSize)

public:
    static constexpr int kDefaultBufferSize = 256;
    static constexpr int kMaxBufferSize = 8012;
    // The exit code finished() reports for a child that could not be started.
    static constexpr int kStartFailed = -1;

    explicit ProcessRunner(QObject* parent = nullptr);
    ~ProcessRunner() override;

    // Starts program with arguments (no shell; every argument reaches the
    // child unchanged) and returns at once. The child's output then arrives
    // through stdOutArrived, one piece per pass through the event loop,
    // followed by one empty piece and finished(). Returns false when the
    // program could not be started (failed() has then said why and no other
    // signal follows) or when a child is still running (nothing is done).
    bool start(const QString& program, const QStringList& arguments);

    // Ends the running child: SIGTERM, then SIGKILL when it has not ended
    // within two seconds. Only the first call of a run acts; when the signal
    // cannot be sent, failed() says so. Always returns 0.
    int killProcess();

    // True from a successful start() until finished() has been emitted.
    bool isRunning() const { return m_process != nullptr; }

    // Most bytes per stdOutArrived piece; kept within 1..kMaxBufferSize.
    int bufferSize() const { return m_bufferSize; }
    void setBufferSize(int size);

    // The system's text for an errno code.
    static QString systemErrorText(int code);

signals:
    // One piece of the child's output, in the order written; empty once at the end.
    void stdOutArrived(const QString& message);
    // The child has ended and all its output has been delivered. exitCode is
    // the child's status (128 + the signal when a signal ended it), or 0 when
    // killProcess stopped it.
    void finished(int exitCode);
    // A child could not be started or stopped: the sentence to show the user.
    // The runner shows nothing itself; its owner decides where this goes.
    void failed(const QString& message);

private:
    void queuePiece();
    void deliverPiece();
    void finishRun();
    void reportStartFailure(const QString& program, const QString& qtMessage);

    QProcess* m_process = nullptr;  // the running child, null when idle
    QTimer* m_killTimer = nullptr;  // escalates a stop to SIGKILL
    bool m_childEnded = false;
    bool m_pieceQueued = false;
    bool m_killRequested = false;
    int m_bufferSize = kDefaultBufferSize;
    QStringDecoder m_decoder;  // keeps a character split between pieces whole
};
