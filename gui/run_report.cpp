// SPDX-License-Identifier: Apache-2.0
#include "run_report.h"

#include "process_runner.h"

#include <QStringList>

namespace {

// The rest of line after "<word> <k> of <n>: ", or a null string when the
// line does not begin so.
QString afterFilePlace(const QString& line, QLatin1String word)
{
    if (!line.startsWith(word))
        return QString();
    // This cursor is moved along by the lambda below. For "Processing 2 of 10: a.jpg" it starts at
    // 11, stands at 12 after the 2, at 16 after " of " and at 18 after the 10, so the rest is
    // taken from 20.
    qsizetype at = word.size();
    auto number = [&line, &at] {
        const qsizetype first = at;
        while (at < line.size() && line[at].isDigit())
            ++at;
        // At least one digit must have been passed, so a line without a number is refused.
        return at > first;
    };
    if (!number() || !line.mid(at).startsWith(QLatin1String(" of ")))
        return QString();
    at += 4;
    if (!number() || !line.mid(at).startsWith(QLatin1String(": ")))
        return QString();
    return line.mid(at + 2);
}

}  // namespace

// Goes through all lines without stopping, so a later matching line replaces what an earlier one
// gave.
OutputReport outputReport(const QString& output, const QString& imagePath)
{
    OutputReport report;
    // The whole image path is part of the text looked for, so a path that itself contains " -> "
    // is still divided at the right place.
    const QString arrow = imagePath + QStringLiteral(" -> ");
    const QString kept = imagePath + QStringLiteral(" (its output ");
    const QString keptEnd = QStringLiteral(" exists)");
    // Split on line ends only: a name may begin or end with spaces.
    for (const QString& line : output.split(u'\n')) {
        const QString processing = afterFilePlace(line, QLatin1String("Processing "));
        if (processing.startsWith(arrow) && processing.size() > arrow.size()) {
            report.written = processing.mid(arrow.size());
            continue;
        }
        const QString skipping = afterFilePlace(line, QLatin1String("Skipping "));
        // The length test keeps the two fixed parts from overlapping and refuses an empty name
        // between them.
        if (skipping.startsWith(kept) && skipping.endsWith(keptEnd) &&
            skipping.size() > kept.size() + keptEnd.size())
            report.existing = skipping.mid(kept.size(), skipping.size() - kept.size() - keptEnd.size());
    }
    return report;
}

// Tries three sources in order: a line about a skipped file anywhere in the text, then the first
// "Error:" that has a message, then the exit code.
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
        // The 6 is the length of "Error:"; whatever stands before it on the line is dropped.
        QString message = lines[i].mid(at + 6).trimmed();
        // A fatal error's message follows on the next lines that have text.
        for (qsizetype j = i + 1; message.isEmpty() && j < lines.size(); ++j)
            message = lines[j].trimmed();
        // The image's name may stand before the message or after it; the 2 counts the ": " in
        // front of a name at the end.
        if (message.startsWith(ownName))
            message.remove(0, ownName.size());
        else if (message.endsWith(QStringLiteral(": ") + imagePath))
            message.chop(imagePath.size() + 2);
        // An "Error:" with no text after it gives no reason, so the search goes on.
        if (!message.isEmpty())
            return message;
    }
    // Tested before the signal range, so that this marker is not reported as a signal or a status.
    if (exitCode == ProcessRunner::kStartFailed)
        return QStringLiteral("tinctora could not be started");
    // An exit code of 139 gives signal 11.
    if (exitCode > 128)
        return QStringLiteral("tinctora was ended by signal %1").arg(exitCode - 128);
    return QStringLiteral("tinctora ended with status %1").arg(exitCode);
}
