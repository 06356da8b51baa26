// SPDX-License-Identifier: Apache-2.0
// What one file's conversion had to say, kept in order until its turn.
//
// A file made ahead of its turn on a helper thread must not print: the
// console shows one file after another. Its libraries' messages (libjpeg's
// through the decoder's client_data, libtiff's through the handlers of the
// file's own handle) are recorded here instead and printed when the run
// comes to the file, exactly where printing them at once would have put
// them. So a file whose decoder warns is still made ahead, not made again.
#pragma once

#include <string>
#include <vector>

class Console;

// libtiff's message as its default handlers write it to standard error:
// "<module>: [Warning, ]<text>.\n" (no module part when it is empty).
std::string tiffMessageText(bool warning, const std::string& module, const std::string& text);

class FileReport {
 public:
  // Text for standard error as given (libjpeg's output_message writes a
  // message and a line break).
  void error(std::string text);
  // A libtiff message; printed as libtiff's default handlers write it.
  void tiff(bool warning, const char* module, std::string text);

  bool empty() const { return entries_.empty(); }
  // Everything in order through the console's standard error.
  void print(const Console& console) const;
  // The text print() writes.
  std::string text() const;

 private:
  // Each message as it is printed; a message of a helper's file is recorded
  // on that helper's thread and read on the run's once the helper is done.
  std::vector<std::string> entries_;
};
