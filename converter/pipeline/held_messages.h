// SPDX-License-Identifier: Apache-2.0
// Messages of the writers, held until their place in the console text.
//
// The whole-image order writes its output only after the input has been read
// and "Saving output file..." printed; a streamed file writes while it reads,
// so the writers' text is held and shown where it would have been. An encoder
// error likewise waits: a later decoder error would have skipped the file
// before it.
#pragma once

#include <atomic>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "file_report.h"

// libjpeg's messages of a decoder or encoder whose client_data points here
// (see JpegMessagePolicy in jpeg_transcoder.h).
struct JpegMessages {
  std::string text;     // held: as the standard output_message would write it
  bool failed = false;  // the library raised an error
  bool spoke = false;   // silenced: a message was due and was not printed
  FileReport* report = nullptr;  // recorded: where the messages go now
};

// The encoder's output_message and error_exit while its text is held.
void holdEncoderMessage(j_common_ptr cinfo);
[[noreturn]] void holdEncoderError(j_common_ptr cinfo);

struct HeldTiffMessage {
  bool warning;
  bool fromHolder;  // said on the thread that holds the messages
  std::string module, text;
};

// libtiff's messages, formatted as the default handlers would.
struct HeldTiffMessages {
  TIFFErrorHandler error = nullptr, warning = nullptr;  // the handlers to replay through
  std::thread::id holder;
  mutable std::mutex mutex;
  std::vector<HeldTiffMessage> messages;

  // True once libtiff has said anything on the holding thread.
  bool holderSpoke() const;
};

// Holds libtiff's messages while alive, those of every thread. libtiff's
// handlers are process-wide: one hold at a time, made and ended on one thread.
class TiffMessageHold {
 public:
  explicit TiffMessageHold(HeldTiffMessages& held);
  ~TiffMessageHold();
  TiffMessageHold(const TiffMessageHold&) = delete;
  TiffMessageHold& operator=(const TiffMessageHold&) = delete;
};

// Writes the held messages through the handlers they were held from.
void replay(const HeldTiffMessages& held);

// A TIFF read or written on a helper thread, never a word printed: what
// libtiff would have said about it only sets `spoke`, or is recorded in
// `report` for its turn.
struct TiffSilence {
  std::atomic<bool> spoke{false};
  // While set, the file's own handlers record what libtiff says here
  // instead (read on the thread that reads the file).
  FileReport* report = nullptr;
};

// Opens a TIFF on `fd` whose messages go to `silence` alone (libtiff's
// handlers of one file), never to the process-wide handlers.
TIFF* openSilencedTiff(int fd, const char* name, const char* mode, TiffSilence& silence);

// While alive, libtiff messages said on this thread that reach the
// process-wide handlers anyway (a few library paths do not know their file)
// are not printed or held but set `silence.spoke`. Needs a
// SilencedThreadsGuard alive.
class SilencedThread {
 public:
  explicit SilencedThread(TiffSilence& silence);
  ~SilencedThread();
  SilencedThread(const SilencedThread&) = delete;
  SilencedThread& operator=(const SilencedThread&) = delete;
};

// While alive, the process-wide libtiff handlers pass over the messages of
// silenced threads and print the others as before. Made and ended on the
// run's thread, with no TiffMessageHold alive.
class SilencedThreadsGuard {
 public:
  SilencedThreadsGuard();
  ~SilencedThreadsGuard();
  SilencedThreadsGuard(const SilencedThreadsGuard&) = delete;
  SilencedThreadsGuard& operator=(const SilencedThreadsGuard&) = delete;

 private:
  TIFFErrorHandler error_, warning_;
};
