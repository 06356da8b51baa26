// SPDX-License-Identifier: Apache-2.0
#include "run_report.h"

#include "process_runner.h"

#include <QStringList>

QString failureReason(const QString& output, const QString& imagePath, int exitCode)
{
    const QStringList lines = output.split(u'\n');
    const QString skipped = QStringLiteral(" - skipped");
    const QString ownName = imagePath + QStringLiteral(": ");
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.endsWith(skipped)) {
            QString reason = line.chopped(skipped.size());
            if (reason.startsWith(ownName))
                reason.remove(0, ownName.size());
            return reason;
        }
        if (line.startsWith(QLatin1String("Skipping ")))
            return line;
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const qsizetype at = lines[i].indexOf(QLatin1String("Error:"));
        if (at < 0)
            continue;
        QString message = lines[i].mid(at + 6).trimmed();
        // A fatal error's message follows on the next lines that have text.
        for (qsizetype j = i + 1; message.isEmpty() && j < lines.size(); ++j)
            message = lines[j].trimmed();
        if (message.startsWith(ownName))
            message.remove(0, ownName.size());
        else if (message.endsWith(QStringLiteral(": ") + imagePath))
            message.chop(imagePath.size() + 2);
        if (!message.isEmpty())
            return message;
    }
    if (exitCode == ProcessRunner::kStartFailed)
        return QStringLiteral("tinctora could not be started");
    if (exitCode > 128)
        return QStringLiteral("tinctora was ended by signal %1").arg(exitCode - 128);
    return QStringLiteral("tinctora ended with status %1").arg(exitCode);
}
