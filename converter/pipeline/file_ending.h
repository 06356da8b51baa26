// SPDX-License-Identifier: Apache-2.0
// The end every file's conversion shares, whatever its formats and however
// its rows were made: the writer's held text at its place, the output put
// under its name (or the file given up), the input closed, the time stamp,
// and the file's outcome.
//
// Each output format says once how its finished file is put in place
// (WrittenOutput); the driver ends every file through finishFile, so the
// order of that text and those steps is written in one place.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "console.h"
#include "file_outcome.h"
#include "file_ptr.h"
#include "settings.h"

class BmpSink;
class OutputFile;
class TiffWriter;
struct HeldTiffMessages;
struct JpegEncoder;
struct JpegMessages;

// What putting a finished output under its name came to.
struct Placing {
  // False when the writer reported its own problem (shown by now) and left
  // no new output: the file is given up once its input is closed.
  bool written = true;
  // The outcome the file ends with at once, its input left as it is: the
  // finished file could not be put in place, or its encoder failed.
  std::optional<FileOutcome> end;

  static Placing inPlace() { return {true, std::nullopt}; }
  static Placing unwritten() { return {false, std::nullopt}; }
  static Placing ended(FileOutcome outcome) { return {true, std::move(outcome)}; }
  static Placing writtenIf(bool written) { return written ? inPlace() : unwritten(); }
};

// An output whose rows are all written.
class WrittenOutput {
 public:
  virtual ~WrittenOutput() = default;
  // Shows what the writer held back and puts the file under its name.
  [[nodiscard]] virtual Placing putInPlace(const FileJob& job, const Console& console) = 0;
};

// A JPEG written through `encoder` into `stream`, the open temporary file
// of `output`. `held`: the encoder's text kept back while the rows were
// made (null when it was printed as it came).
class WrittenJpeg final : public WrittenOutput {
 public:
  WrittenJpeg(JpegEncoder& encoder, FilePtr stream, OutputFile& output, const JpegMessages* held)
      : encoder_(encoder), stream_(std::move(stream)), output_(output), held_(held) {}
  Placing putInPlace(const FileJob& job, const Console& console) override;

 private:
  JpegEncoder& encoder_;
  FilePtr stream_;
  OutputFile& output_;
  const JpegMessages* held_;
};

// A TIFF written through `writer`; `rowsFailed` when a row could not be
// written; `held`: libtiff's text kept back (null when printed as it came).
class WrittenTiff final : public WrittenOutput {
 public:
  WrittenTiff(TiffWriter& writer, OutputFile& output, bool rowsFailed, const HeldTiffMessages* held)
      : writer_(writer), output_(output), rowsFailed_(rowsFailed), held_(held) {}
  Placing putInPlace(const FileJob& job, const Console& console) override;

 private:
  TiffWriter& writer_;
  OutputFile& output_;
  bool rowsFailed_;
  const HeldTiffMessages* held_;
};

// A BMP written band by band; its writer's text is shown on closing.
class WrittenBmp final : public WrittenOutput {
 public:
  explicit WrittenBmp(BmpSink& sink) : sink_(sink) {}
  Placing putInPlace(const FileJob& job, const Console& console) override;

 private:
  BmpSink& sink_;
};

// An output its writer has already put in place (or failed to, and said so).
class WrittenInPlace final : public WrittenOutput {
 public:
  explicit WrittenInPlace(bool written) : written_(written) {}
  Placing putInPlace(const FileJob&, const Console&) override { return Placing::writtenIf(written_); }

 private:
  bool written_;
};

// "\nProcessing" with the column loop's dots and "Saving output file...":
// what a file whose rows were made in bands shows once they are all
// written, where the whole-image order shows it.
void announceRowsWritten(std::uint32_t width, const Console& console);

// What closes a file's input once its output is in place (a JPEG decoder's
// end, say): the outcome when that gives the file up, else none.
using InputClosing = std::function<std::optional<FileOutcome>()>;

// The rest of every file, and how it ended: the output put in place, then
// `closeInput` (may be empty), then a file that left no new output given
// up, and the input's time stamp copied onto the output when the run asks
// for it.
[[nodiscard]] FileOutcome finishFile(WrittenOutput& output, const InputClosing& closeInput, const FileJob& job,
                                     const PipelineSettings& settings, const Console& console);

// Reports a finished output that cannot be put under its name, and the
// outcome of the file given up for it.
[[nodiscard]] FileOutcome skipUnplacedOutput(const FileJob& job, const Console& console);

// The last line of a library's held text, without its line break: the
// reason a file given up after it is listed with.
std::string lastLine(std::string text);
