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

class Console;

// libjpeg's messages of a decoder or encoder whose client_data points here
// (see JpegMessagePolicy in jpeg_transcoder.h).
struct JpegMessages {
  std::string text;     // held: as the standard output_message would write it
  bool failed = false;  // the library raised an error
  bool spoke = false;   // silenced: a message was due and was not printed
  FileReport* report = nullptr;  // recorded: where the messages go now
  const Console* console = nullptr;  // printed now: through this console
};

// libjpeg's output_message for messages printed at once: through the
// console of the JpegMessages in client_data, as libjpeg's own writes them
// (the message and a line break on standard error).
void printJpegMessage(j_common_ptr cinfo);

// The encoder's output_message and error_exit while its text is held.
void holdEncoderMessage(j_common_ptr cinfo);
[[noreturn]] void holdEncoderError(j_common_ptr cinfo);

struct HeldTiffMessage {
  bool warning;
  bool fromHolder;  // said on the thread that holds the messages
  std::string module, text;
};

// libtiff's messages kept while a hold is alive, formatted as its default
// handlers would show them when replayed.
struct HeldTiffMessages {
  std::thread::id holder;
  mutable std::mutex mutex;
  std::vector<HeldTiffMessage> messages;

  // True once libtiff has said anything on the holding thread.
  bool holderSpoke() const;
};

// Where libtiff's messages about one file go. Every handle of the file
// (input and output) is opened with openTiff(), whose handlers take this as
// their user data: what libtiff says about the file reaches it alone, never
// the library's process-wide handlers, so files converted on other threads
// at the same time cannot mix their text into it or silence it.
//
// A message goes to the hold when one is alive; else into `report` when
// set (a file made ahead, printed at its turn); else through `console` at
// once, as libtiff's default handlers write it; else nowhere. `spoke` notes
// every message that did not go into `report`.
struct TiffMessages {
  explicit TiffMessages(const Console* console = nullptr) : console(console) {}
  TiffMessages(const TiffMessages&) = delete;
  TiffMessages& operator=(const TiffMessages&) = delete;

  const Console* console;
  std::atomic<HeldTiffMessages*> held{nullptr};
  std::atomic<FileReport*> report{nullptr};
  std::atomic<bool> spoke{false};
};

// Opens a TIFF on `fd` whose messages go to `messages` alone.
TIFF* openTiff(int fd, const char* name, const char* mode, TiffMessages& messages);

// Holds the messages of one file's handles in `held` while alive, those
// said on any thread; the thread that makes the hold is its holder.
class TiffMessageHold {
 public:
  TiffMessageHold(TiffMessages& messages, HeldTiffMessages& held);
  ~TiffMessageHold();
  TiffMessageHold(const TiffMessageHold&) = delete;
  TiffMessageHold& operator=(const TiffMessageHold&) = delete;

 private:
  TiffMessages& messages_;
  HeldTiffMessages* before_;
};

// Writes the held messages through `console` (nowhere when null).
void replay(const HeldTiffMessages& held, const Console* console);
