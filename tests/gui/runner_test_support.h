// SPDX-License-Identifier: Apache-2.0
// Runs a child through the runner and waits, handling events, until it ends.
#pragma once

#include "process_runner.h"

#include <QSignalSpy>
#include <QTest>

// The child's exit code as finished() reports it; 0 when it could not be
// started; -2 when it had not ended after timeoutMs.
inline int runToEnd(ProcessRunner& runner, const QString& program, const QStringList& arguments,
                    int timeoutMs = 120000)
{
    QSignalSpy finished(&runner, &ProcessRunner::finished);
    if (!runner.start(program, arguments))
        return 0;
    // An event loop of its own, not a polling wait: pieces come one per pass.
    if (!finished.wait(timeoutMs))
        return -2;
    return finished.first().first().toInt();
}
