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

class FileReport {
 public:
  // Text for standard error as given (libjpeg's output_message writes a
  // message and a line break).
  void error(std::string text);
  // A libtiff message; printed through libtiff's process-wide handlers, so
  // it reads as if libtiff had said it then.
  void tiff(bool warning, const char* module, std::string text);

  bool empty() const { return entries_.empty(); }
  // Everything in order, each entry flushed after what stands before it.
  void print() const;
  // The text print() writes, for tests (libtiff's messages as its default
  // handlers format them).
  std::string text() const;

 private:
  enum class Kind { Error, TiffWarning, TiffError };
  struct Entry {
    Kind kind;
    bool hasModule;
    std::string module, text;
  };
  std::vector<Entry> entries_;
};
