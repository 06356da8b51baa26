#include "console.h"

#include <csignal>
#include <cstdio>

void dropWritesToClosedPipes() { std::signal(SIGPIPE, SIG_IGN); }

void writeStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void Console::message(int mask, std::string_view text) const { engineMsg(mask, verbosity_, text); }

void Console::progress(std::string_view text) const {
  if (shows(MSG_PROGRESS)) writeStdout(text);
}

void Console::fail(std::string_view message) const {
  std::fflush(stdout);  // keep what was printed before the error in order
  static constexpr std::string_view head = "Error: \n\n";
  std::fwrite(head.data(), 1, head.size(), stderr);
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fwrite("\n\n", 1, 2, stderr);
  std::fflush(stderr);
  throw ExitRequest{-1};
}
