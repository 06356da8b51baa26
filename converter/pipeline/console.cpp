// SPDX-License-Identifier: Apache-2.0
#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>
#include <cstdio>

// Sends text to a Console's sink when it has one, and otherwise to the standard streams, flushed
// after each piece. Messages and progress are first filtered by shows(); plain output and errors
// are not. Ignoring SIGPIPE, which applies to the whole process, makes a write to a closed pipe
// return an error instead of ending the program.
void dropWritesToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Console::message(int mask, std::string_view text) const {
  if (!shows(mask)) return;
  if (sink_)
    sink_->out(messageLine(text));
  else
    writeStdout(messageLine(text));
}

void Console::out(std::string_view text) const {
  if (sink_)
    sink_->out(text);
  else
    writeStdout(text);
}

void Console::progress(std::string_view text) const {
  if (!shows(MSG_PROGRESS)) return;
  if (sink_) {
    sink_->out(text);
  } else {
    writeStdout(text);
  }
}

FileOutcome skipUnwrittenOutput(const std::string& outputName) {
  return FileOutcome::skipped(outputName, "the output could not be written");
}

std::string systemReason(int error) {
  // No error code gives an empty reason, not the system's text for success.
  if (error == 0) return {};
  const std::string text = std::strerror(error);
  // An exhausted quota is reported as a full disk too, with the system's own text in brackets.
  if (error == ENOSPC || error == EDQUOT) return "the disk is full (" + text + ")";
  return text;
}

void Console::writeError(std::string_view message) const {
  static constexpr std::string_view head = "Error: \n\n";
  if (sink_) {
    // Joined into one string so that the sink receives the whole error in a single call.
    std::string text(head);
    text += message;
    text += "\n\n";
    sink_->err(text);
    return;
  }
  std::fflush(stdout);  // keep what was printed before the error in order
  std::fwrite(head.data(), 1, head.size(), stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fwrite("\n\n", 1, 2, stderr);
  std::fflush(stderr);
}

void Console::error(std::string_view text) const {
  if (sink_) {
    sink_->err(text);
    return;
  }
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

int Console::fail(std::string_view message) const {
  writeError(message);
  return kFailedRunStatus;
}

FileOutcome Console::skipFile(std::string_view message, std::string file, std::string reason) const {
  writeError(message);
  return FileOutcome::skipped(std::move(file), std::move(reason));
}
