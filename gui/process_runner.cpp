#include "process_runner.h"

#include "message_boxes.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>
#include <functional>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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
    return ENOEXEC;
}

}  // namespace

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

ProcessRunner::ProcessRunner(QObject* parent) : QObject(parent) {}

ProcessRunner::~ProcessRunner()
{
    if (m_process)
        m_process->kill();
}

void ProcessRunner::setBufferSize(int size)
{
    m_bufferSize = qBound(1, size, kMaxBufferSize);
}

QString ProcessRunner::systemErrorText(int ErrorCode)
{
    return QString::fromLocal8Bit(std::strerror(ErrorCode));
}

int ProcessRunner::ExecuteApp(const QString& program, const QStringList& arguments)
{
    if (m_busy)
        return 0;  // one child at a time
    m_busy = true;
    const auto leave = qScopeGuard([this] { m_busy = false; });

    QCoreApplication::processEvents();
    m_killRequested = false;
    m_decoder = QStringDecoder(QStringDecoder::System);

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    // Own process group, so that a Ctrl+C meant for the front end's terminal
    // does not also stop the child.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProgram(program);
    process.setArguments(arguments);

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        reportStartFailure(program, process.errorString());
        return 0;
    }

    m_process = &process;
    QEventLoop loop;
    bool childEnded = false;
    bool pieceQueued = false;
    // At most one piece per pass through the event loop, so that the window
    // is repainted and Stop can be pressed between pieces.
    std::function<void()> deliverOnePiece;
    auto queuePiece = [&] {
        if (!pieceQueued) {
            pieceQueued = true;
            QMetaObject::invokeMethod(&loop, deliverOnePiece, Qt::QueuedConnection);
        }
    };
    deliverOnePiece = [&] {
        pieceQueued = false;
        deliverAvailableOutput();
        if (process.bytesAvailable() > 0)
            queuePiece();
        else if (childEnded)
            loop.quit();
    };
    connect(&process, &QProcess::readyRead, &loop, queuePiece);
    connect(&process, &QProcess::finished, &loop, [&] {
        childEnded = true;
        queuePiece();
    });

    QTimer killTimer;
    killTimer.setSingleShot(true);
    killTimer.setInterval(kKillGraceMilliseconds);
    connect(&killTimer, &QTimer::timeout, &process, [&] {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    });
    m_killTimer = &killTimer;

    if (process.state() == QProcess::NotRunning)
        childEnded = true;
    queuePiece();
    loop.exec();

    m_killTimer = nullptr;
    m_process = nullptr;
    emit stdOutArrived(QString());

    if (m_killRequested)
        return 0;
    if (process.exitStatus() == QProcess::CrashExit)
        return 128 + process.exitCode();  // ended by a signal: the shell's convention
    return process.exitCode();
}

void ProcessRunner::deliverAvailableOutput()
{
    if (!m_process)
        return;
    const QByteArray bytes = m_process->read(m_bufferSize);
    if (bytes.isEmpty())
        return;
    const QString piece = m_decoder.decode(bytes);
    // A piece that ends inside a multi-byte character waits for the rest.
    if (!piece.isEmpty())
        emit stdOutArrived(piece);
}

int ProcessRunner::killProcess()
{
    if (!m_process || m_killRequested || m_process->state() != QProcess::Running)
        return 0;

    const qint64 pid = m_process->processId();
    if (::kill(static_cast<pid_t>(pid), SIGTERM) != 0) {
        const int code = errno;
        showMessageBox(nullptr, QMessageBox::NoIcon, kApplicationTitle,
                       QStringLiteral("Could not terminate process %1...please wait\n").arg(pid)
                           + systemErrorText(code));
        return 0;
    }
    m_killRequested = true;
    if (m_killTimer)
        m_killTimer->start();
    return 0;
}

void ProcessRunner::reportStartFailure(const QString& program, const QString& qtMessage)
{
    const int code = startErrorCode(program, qtMessage);
    if (code == ENOMEM) {
        showMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Error %1").arg(code),
                       QStringLiteral("Not enough memory is available to start the process. "));
    } else {
        showMessageBox(nullptr, QMessageBox::NoIcon, kApplicationTitle,
                       QStringLiteral("CreateProcess failed. Error: %1").arg(code));
    }
}
