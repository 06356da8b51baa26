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

    explicit ProcessRunner(QObject* parent = nullptr);
    ~ProcessRunner() override;

    // Starts program with arguments (no shell; every argument reaches the
    // child unchanged) and blocks until the child has ended and all of its
    // output has been delivered through stdOutArrived, followed by one empty
    // piece. While waiting, the caller's event loop keeps running, so
    // handlers (e.g. a Stop button calling killProcess) run in between.
    // Returns the child's exit code; 0 when the child was stopped by
    // killProcess or could not be started (an error box has then been shown
    // and no piece is raised). A call while a run is in progress returns 0
    // at once and does nothing.
    int ExecuteApp(const QString& program, const QStringList& arguments);

    // Ends the running child: SIGTERM, then SIGKILL when it has not ended
    // within two seconds. Only the first call of a run acts. Always returns 0.
    int killProcess();

    // True from the start of ExecuteApp until it returns.
    bool isRunning() const { return m_busy; }

    // Most bytes per stdOutArrived piece; kept within 1..kMaxBufferSize.
    int bufferSize() const { return m_bufferSize; }
    void setBufferSize(int size);

    // The system's text for an errno-style code.
    static QString systemErrorText(int ErrorCode);

signals:
    // One piece of the child's output, in the order written; empty once at the end.
    void stdOutArrived(const QString& message);

private:
    void deliverAvailableOutput();
    void reportStartFailure(const QString& program, const QString& qtMessage);

    QProcess* m_process = nullptr;  // the running child, null when idle
    QTimer* m_killTimer = nullptr;  // escalates a stop to SIGKILL
    bool m_busy = false;
    bool m_killRequested = false;
    int m_bufferSize = kDefaultBufferSize;
    QStringDecoder m_decoder;  // keeps a character split between pieces whole
};
