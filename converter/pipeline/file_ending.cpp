// SPDX-License-Identifier: Apache-2.0
#include "file_ending.h"

#include <cerrno>
#include <cstdio>

#include "bitmap.h"
#include "held_messages.h"
#include "output_file.h"
#include "pipeline_jpeg.h"
#include "pipeline_tiff.h"
#include "timeutil.h"
#include "whole_image_rows.h"

// Ends a file's conversion once its rows are made: finishFile has the output put itself in place,
// then closes the input, then copies the time stamp. Each putInPlace answers with a Placing that
// tells finishFile whether to return at once or go on. Failed commits end in skipUnplacedOutput,
// which reads errno, so it must be called straight after the failing step.
FileOutcome skipUnplacedOutput(const FileJob& job, const Console& console) {
  return console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
}

// "a\nb\n" is first cut to "a\nb" and gives "b"; text made only of line breaks gives an empty
// string.
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string::size_type start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

Placing WrittenJpeg::putInPlace(const FileJob& job, const Console& console) {
  if (held_ != nullptr) {
    console.error(held_->text);
    // The encoder's text is out now; its last line says why.
    if (held_->failed) return Placing::ended(FileOutcome::skipped({}, lastLine(held_->text)));
  }
  // fclose writes out the last buffered bytes, so it must succeed before commit() may run.
  // release() keeps the FilePtr from closing the stream a second time.
  if (std::fclose(stream_.release()) != 0 || !output_.commit())
    return Placing::ended(skipUnplacedOutput(job, console));
  encoder_.destroy();
  return Placing::inPlace();
}

Placing WrittenTiff::putInPlace(const FileJob& job, const Console& console) {
  if (held_ != nullptr) replay(*held_, &console);
  // A row libtiff could not write ends the file: it is dropped.
  if (!writer_.close() || rowsFailed_) {
    // close() stands first in the test, so the writer is closed even when a row had already
    // failed.
    output_.discard();
    return Placing::unwritten();
  }
  if (!output_.commit()) return Placing::ended(skipUnplacedOutput(job, console));
  return Placing::inPlace();
}

Placing WrittenBmp::putInPlace(const FileJob&, const Console& console) {
  const bool written = sink_.close();
  if (!sink_.messages().empty()) console.out(sink_.messages());
  return Placing::writtenIf(written);
}

void announceRowsWritten(std::uint32_t width, const Console& console) {
  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
}

FileOutcome finishFile(WrittenOutput& output, const InputClosing& closeInput, const FileJob& job,
                       const PipelineSettings& settings, const Console& console) {
  Placing placing = output.putInPlace(job, console);
  if (placing.end) return std::move(*placing.end);
  if (closeInput)
    if (std::optional<FileOutcome> end = closeInput()) return std::move(*end);
  // Tested only after closeInput, so an outcome from closing the input takes precedence over the
  // unwritten output.
  if (!placing.written) return skipUnwrittenOutput(job.outputName);
  if (settings.transferTime)
    if (const std::string problem = transferTimeStamp(job.inputName.c_str(), job.outputName.c_str()); !problem.empty())
      console.error(problem);
  // A time stamp that could not be copied is only reported; the file still counts as converted.
  return FileOutcome::converted();
}
