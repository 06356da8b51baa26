// SPDX-License-Identifier: Apache-2.0
#include "process_runner.h"

#include "text_utils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a child process and passes its merged output to the owner through the event loop. start()
// launches the child and connects its signals to queuePiece(), which posts deliverPiece(); that
// reads one piece, then either posts itself again, waits for the next signal, or hands over to
// finishRun(). m_process is the shared state: non-null marks a run in progress, and the queued
// steps check it before touching the child. killProcess() only signals the child, so a stopped run
// still ends along the same path.
constexpr int kKillGraceMilliseconds = 2000;

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Why exec failed, as an errno code. Qt's own message carries the system's
// text, which is matched first; otherwise the program is examined the way
// execve would see it.
int startErrorCode(const QString& program, const QString& qtMessage)
{
    // The longest matching text wins, since one error text may be the tail of another; on equal
    // texts the lower code stays.
    int best = 0;
    qsizetype bestLength = 0;
    for (int code = 1; code < 134; ++code) {
        const QString text = QString::fromLocal8Bit(std::strerror(code));
        if (text.size() > bestLength && qtMessage.endsWith(text)) {
            best = code;
            bestLength = text.size();
        }
    }
    if (best != 0)
        return best;

    if (program.isEmpty())
        return ENOENT;
    QString path = program;
    if (!program.contains(QLatin1Char('/'))) {
        path = QStandardPaths::findExecutable(program);
        if (path.isEmpty())
            return ENOENT;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::stat(native.constData(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode) || ::access(native.constData(), X_OK) != 0)
        return EACCES;
    // The file exists and may be executed, yet the start failed, so its format is taken as the
    // cause.
    return ENOEXEC;
}

}  // namespace

// Quotes toggle grouping without ending an argument: a "b c"d "" gives three arguments: a, b cd
// and an empty one. inArgument is what keeps the empty one, while repeated blanks add nothing. An
// unclosed quote groups everything up to the end of the text.
QStringList splitCommandLine(const QString& text)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
            inArgument = true;
        } else if (isBlank(c) && !inQuotes) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            current.append(c);
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.append(current);
    return arguments;
}

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent), m_killTimer(new QTimer(this))
{
    m_killTimer->setSingleShot(true);
    m_killTimer->setInterval(kKillGraceMilliseconds);
    connect(m_killTimer, &QTimer::timeout, this, [this] {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->kill();
    });
}

ProcessRunner::~ProcessRunner()
{
    if (m_process) {
        // Disconnected first, so that the wait below cannot call back into a runner being
        // destroyed.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(kKillGraceMilliseconds);
    }
}

void ProcessRunner::setBufferSize(int size)
{
    // The lower bound matters: a size of 0 would read nothing while bytes remain, and
    // deliverPiece() would queue itself forever.
    m_bufferSize = qBound(1, size, kMaxBufferSize);
}

QString ProcessRunner::systemErrorText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool ProcessRunner::start(const QString& program, const QStringList& arguments)
{
    if (m_process)
        return false;  // one child at a time

    // Kept in a local until it has started, so m_process is still null when failed() is emitted.
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // Own process group, so that a Ctrl+C meant for the front end's terminal
    // does not also stop the child.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    process->setProgram(program);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);
    // Only the fork and exec are waited for; no events are handled meanwhile.
    if (!process->waitForStarted(-1)) {
        const QString reason = process->errorString();
        delete process;
        reportStartFailure(program, reason);
        return false;
    }

    m_process = process;
    // The signals are connected only after the wait, so an exit or output during it would go
    // unnoticed; this state and the queuePiece() call below make up for that.
    m_childEnded = process->state() == QProcess::NotRunning;
    m_pieceQueued = false;
    m_killRequested = false;
    m_decoder = QStringDecoder(QStringDecoder::System);
    connect(process, &QProcess::readyRead, this, &ProcessRunner::queuePiece);
    connect(process, &QProcess::finished, this, [this] {
        m_childEnded = true;
        queuePiece();
    });
    queuePiece();
    return true;
}

void ProcessRunner::queuePiece()
{
    // At most one piece per pass through the event loop, so that the window
    // is repainted and Stop can be pressed between pieces.
    if (m_pieceQueued || !m_process)
        return;
    m_pieceQueued = true;
    QMetaObject::invokeMethod(this, &ProcessRunner::deliverPiece, Qt::QueuedConnection);
}

void ProcessRunner::deliverPiece()
{
    // Cleared before reading, or the queuePiece() call below would do nothing.
    m_pieceQueued = false;
    if (!m_process)
        return;
    const QByteArray bytes = m_process->read(m_bufferSize);
    if (!bytes.isEmpty()) {
        const QString piece = m_decoder.decode(bytes);
        // A piece that ends inside a multi-byte character waits for the rest.
        if (!piece.isEmpty())
            emit stdOutArrived(piece);
    }
    // A slot may have run its own event loop, in which the run came to its end.
    if (!m_process)
        return;
    // The child's end counts only once the buffer is empty, so output left behind at exit still
    // precedes finished().
    if (m_process->bytesAvailable() > 0)
        queuePiece();
    else if (m_childEnded)
        finishRun();
}

void ProcessRunner::finishRun()
{
    QProcess* process = m_process;
    // Cleared before the signals below, so a slot of finished() can call start() at once.
    m_process = nullptr;
    m_killTimer->stop();
    int exitCode = process->exitCode();
    if (m_killRequested)
        exitCode = 0;
    else if (process->exitStatus() == QProcess::CrashExit)
        exitCode = 128 + exitCode;  // ended by a signal: the shell's convention
    process->disconnect(this);
    process->deleteLater();
    emit stdOutArrived(QString());
    emit finished(exitCode);
}

int ProcessRunner::killProcess()
{
    if (!m_process || m_killRequested || m_process->state() != QProcess::Running)
        return 0;

    const qint64 pid = m_process->processId();
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        // Saved at once, as later calls may overwrite errno.
        const int code = errno;
        emit failed(QStringLiteral("Could not terminate process %1...please wait\n").arg(pid) +
                    systemErrorText(code));
        // m_killRequested stays false here, so a later call can try again.
        return 0;
    }
    m_killRequested = true;
    m_killTimer->start();
    return 0;
}

void ProcessRunner::reportStartFailure(const QString& program, const QString& qtMessage)
{
    const int code = startErrorCode(program, qtMessage);
    if (code == ENOMEM)
        emit failed(QStringLiteral("Not enough memory is available to start the process. "));
    else
        emit failed(QStringLiteral("Could not start %1: %2 (error %3)")
                        .arg(addQuotes(program), systemErrorText(code))
                        .arg(code));
}
