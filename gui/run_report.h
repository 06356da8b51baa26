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
