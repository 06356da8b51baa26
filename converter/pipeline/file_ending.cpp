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

void skipUnplacedOutput(const FileJob& job, const Console& console) {
  console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
}

std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string::size_type start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

bool WrittenJpeg::putInPlace(const FileJob& job, const Console& console) {
  if (held_ != nullptr) {
    console.error(held_->text);
    if (held_->failed) {
      throw FileSkipped{{}, lastLine(held_->text)};  // the encoder's text is out now
    }
  }
  if (std::fclose(stream_.release()) != 0 || !output_.commit()) skipUnplacedOutput(job, console);
  encoder_.destroy();
  return true;
}

bool WrittenTiff::putInPlace(const FileJob& job, const Console& console) {
  if (held_ != nullptr) replay(*held_, &console);
  // A row libtiff could not write ends the file: it is dropped.
  if (!writer_.close() || rowsFailed_) {
    output_.discard();
    return false;
  }
  if (!output_.commit()) skipUnplacedOutput(job, console);
  return true;
}

bool WrittenBmp::putInPlace(const FileJob&, const Console& console) {
  const bool written = sink_.close();
  if (!sink_.messages().empty()) console.out(sink_.messages());
  return written;
}

void announceRowsWritten(std::uint32_t width, const Console& console) {
  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
}

void finishFile(WrittenOutput& output, const std::function<void()>& closeInput, const FileJob& job,
                const PipelineSettings& settings, const Console& console) {
  const bool written = output.putInPlace(job, console);
  if (closeInput) closeInput();
  if (!written) skipUnwrittenOutput(job.outputName);
  if (settings.transferTime)
    if (const std::string problem = transferTimeStamp(job.inputName.c_str(), job.outputName.c_str()); !problem.empty())
      console.error(problem);
}
