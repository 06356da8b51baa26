// SPDX-License-Identifier: Apache-2.0
// Files of a batch made ahead of their turn on helper threads, one file per
// thread, while the run goes on in order.
//
// A helper decodes, converts and writes a file into its temporary output
// through the run's own pieces (the JPEG transcoder, the TIFF readers, the
// JPEG, TIFF and BMP writers), silenced: the text, the flush to disk and
// rename onto the output name and the time stamp stay with the run's own
// thread, at the file's turn, so the console shows exactly what one file
// after another shows. libtiff speaks about every file, a helper's or the
// run's, only to that file's own handlers. The JPEG decoder's warnings and
// libtiff's messages while the header is read are recorded and printed at
// the file's turn in their places. A TIFF whose band reading fails (libtiff
// speaks while reading it, or it has a strip the band reader cannot hold)
// is read whole again, what cannot be read made black, as the run reads
// it; what libtiff says then is recorded too. A file whose making would
// have printed anything else (an error, libtiff speaking while a stored
// file is read or while the output is written, an encoder's message, a
// refused parameter, a note about other pages), or whose input changed
// since, is made again the ordinary way at its turn; so is every file the
// helpers do not take (the JPEG parameter report, very large pictures,
// 16-bit pictures, every file of a --depth 16 TIFF run).
// Only taken with two or more files and two or more usable cores.
//
// Why per file: the band pipeline decodes on one thread, so one file on both
// cores is bound by its decoder. 30 pictures of 2 MP on tmpfs, two cores
// (shared with other work), seconds, one process on both cores, five to
// eight alternating rounds, before TIFF files were taken against with them:
//   TIFF -> TIFF   0.50-0.63 against 0.25-0.32
//   JPEG -> TIFF   0.64-0.69 against 0.32-0.36
//   TIFF -> JPEG   0.33-0.41 against 0.30-0.35
//   TIFF -> BMP    0.34-0.36 against 0.32-0.34
// Earlier, the JPEG pairs (one process against two pinned to one core with
// half the batch each, what helpers give): JPEG -> JPEG 0.97-1.43 against
// 0.66-1.09, JPEG -> BMP 1.08-1.31 against 0.58-0.73.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "file_outcome.h"
#include "file_report.h"
#include "input_conversions.h"
#include "output_file.h"
#include "settings.h"

// A file made ahead: its output complete under its temporary name, and what
// its libraries said at each stage, printed there at its turn.
struct PreparedFile {
  PreparedFile(const std::string& outputName, ExistingOutput existing) : output(outputName, existing) {}
  OutputFile output;
  struct stat input {};  // the input as it was read
  std::uint32_t width = 0, height = 0;
  FileReport header;     // reading the header: before "Opening input image..."
  FileReport reading;    // reading the picture: before the progress dots
  FileReport finishing;  // closing the input: after the output is in place
  // What could not be read of a damaged input, made black in the output:
  // the file then counts as failed, as when the run makes it.
  std::string damage;
};

class BatchPreparer {
 public:
  // The threads the helpers of a batch of `files` take from the run's pool,
  // beyond those that spread one file over the cores.
  static unsigned threadsFor(std::size_t files);

  // Starts the helpers, on threads of the run's pool (settings.workers),
  // when the run's settings let them take files; otherwise every take()
  // returns null. All four must outlive the preparer.
  BatchPreparer(const std::vector<FileJob>& jobs, const PipelineSettings& settings, InputConversions& conversions,
                const Console& console);
  // Stops and joins the helpers; outputs not adopted are removed.
  ~BatchPreparer();
  BatchPreparer(const BatchPreparer&) = delete;
  BatchPreparer& operator=(const BatchPreparer&) = delete;

  // The run has come to file `index`: waits for the helper that took it and
  // returns the made file when it was made without a word and its input is
  // still the same; null when the file must be converted the ordinary way.
  std::unique_ptr<PreparedFile> take(int index);

  struct Shared;

 private:
  std::unique_ptr<Shared> shared_;
};

// Finishes a made file as convertFile finishes one: the same progress text,
// the output renamed onto its name, the time stamp copied; the same outcome.
FileOutcome adoptPreparedFile(PreparedFile& file, const FileJob& job, const PipelineSettings& settings,
                              const Console& console);
