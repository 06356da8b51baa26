/*
 * Starts no process: ExecuteApp ignores its arguments and returns 0, and splitting a command line
 * gives an empty list.
 */
#include "cProcessRunner.h"

#include <QProcess>

QStringList splitCommandLine(const QString&) { return {}; }
cProcessRunner::cProcessRunner(QObject* parent) : QObject(parent) {}
cProcessRunner::~cProcessRunner() = default;
int cProcessRunner::ExecuteApp(const QString&, const QStringList&) { return 0; }
int cProcessRunner::killProcess() { return 0; }
void cProcessRunner::setBufferSize(int size) { m_bufferSize = size; }
// Being empty, it leaves a blank first line in the error box of splitFilenames.
QString cProcessRunner::GetWin32ErrorDescription(int) { return {}; }
void cProcessRunner::deliverAvailableOutput() {}
void cProcessRunner::reportStartFailure(const QString&) {}
