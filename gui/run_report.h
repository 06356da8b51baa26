// SPDX-License-Identifier: Apache-2.0
// What one converter run says about its file, read from its console text.
#pragma once

#include <QString>

// Why the converter could not convert imagePath, from the text it printed
// for that file and its exit code (ProcessRunner's: 128 + n for signal n,
// ProcessRunner::kStartFailed when it could not be started). The converter
// says why on its own line: "<file>: <reason> - skipped", "Skipping <file>:
// ...", or "Error: " and the message on the lines after it; the file's name
// is left off. Without such a line, the exit code is the reason.
QString failureReason(const QString& output, const QString& imagePath, int exitCode);

// What the converter's line for imagePath says became of its output. It
// names the file on one line of its own: "Processing <k> of <n>: <image> ->
// <output>" before it writes <output>, which with --if-exists=unique may be
// a numbered name, or "Skipping <k> of <n>: <image> (its output <output>
// exists)" for a file --if-exists=skip leaves alone. Both are empty when
// there is no such line (a verbosity without the file lines).
struct OutputReport {
    QString written;   // the name the converter writes the picture under
    QString existing;  // the output that exists and was kept: nothing converted
};
OutputReport outputReport(const QString& output, const QString& imagePath);
