// SPDX-License-Identifier: Apache-2.0
#include "batch_prepare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <functional>
#include <optional>
#include <utility>

#include "bitmap.h"
#include "convert_file.h"
#include "depth_rule.h"
#include "held_messages.h"
#include "input_checks.h"
#include "memory_budget.h"
#include "output_metadata.h"
#include "pipeline_tiff.h"
#include "row_sinks.h"
#include "tiff16.h"
#include "tiff_damage.h"
#include "tiff_rgba_source.h"
#include "fast_convert.h"
#include "file_ptr.h"
#include "jpeg_transcoder.h"
#include "picture_limits.h"
#include "png_source.h"
#include "output_file.h"
#include "stream_checks.h"
#include "streams.h"
#include "whole_image_rows.h"
#include "file_ending.h"
#include "worker_pool.h"
#include "timeutil.h"

namespace {

// Helpers start no file more than this many places ahead of the run: it
// bounds the temporary files and the memory in use at once.
constexpr int kFilesAhead = 3;
constexpr int kHelpers = 2;
// Larger pictures are left to the run's own thread, which spreads one file
// over both cores; this also bounds the decoders' memory.
constexpr std::uint64_t kMaxPixels = 16'000'000;

// Closes a JPEG output made ahead. Handed to the disk now; the run's own
// thread waits for it (commit) while the helpers go on with the next files.
bool closeAhead(FilePtr out) {
  if (std::fflush(out.get()) != 0) return false;
  startWriteBack(fileno(out.get()));
  return std::fclose(out.release()) == 0;
}

bool helpersRunFor(const std::vector<FileJob>& jobs, const PipelineSettings& settings, const Console& console) {
  const bool jpegOutput = settings.outputFormat == FORMAT_JPEG;
  // --depth 16 makes every TIFF output at 16 bits: the run's own work.
  const bool widened = settings.outputFormat == FORMAT_TIFF && writesSixteenBits(settings.outputDepth, false);
  // A PNG output is deflated on the run's own thread.
  const bool pngOutput = settings.outputFormat == FORMAT_PNG;
  return jobs.size() >= 2 && !settings.plainPipeline && !widened && !pngOutput && !(jpegOutput && console.shows(MSG_JPEGINFO)) &&
         settings.workers != nullptr && usableCpus() >= 2;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The JPEG output of a file made ahead: the transcoder's rows into the
// temporary file, handed to the disk and closed.
bool transcodeAhead(JpegTranscoder& transcoder, std::FILE* in, PreparedFile& made, const PipelineSettings& settings,
                    const Console& console, const std::atomic<bool>& stop) {
  j_decompress_ptr dinfo = &transcoder.decoder().cinfo;
  if (!jpegStreamingApplies(dinfo, in, settings, console)) return false;
  if (!made.output.create()) return false;
  FilePtr out(made.output.openStream("wb"));
  if (!out) return false;
  if (!transcoder.describeOutput(out.get(), dinfo->image_width, dinfo->image_height) || transcoder.spoke())
    return false;
  if (transcoder.transcode(fileno(out.get()), &stop) != JpegTranscoder::Outcome::Done) return false;
  return closeAhead(std::move(out));
}

// The BMP output of a file made ahead; `runRows` runs the rows into the sink
// and says whether all of them came without a word.
template <typename RunRows>
bool writeBmpAhead(PreparedFile& made, RunRows&& runRows) {
  BmpSink sink(made.output, made.width, made.height);
  if (!runRows(sink) || sink.failed()) return false;
  startWriteBack(sink.descriptor());
  return sink.closeData();
}

// The TIFF output of a file made ahead, its tags set as convertFile sets
// them; libtiff's messages about it go to `tiffMessages`.
template <typename RunRows>
bool writeTiffAhead(PreparedFile& made, const FileJob& job, bool inputHadProfile, const PipelineSettings& settings,
                    TiffMessages& tiffMessages, RunRows&& runRows) {
  TiffWriter writer;
  if (!made.output.create() || !writer.open(made.output.descriptor(), job.outputName.c_str(), tiffMessages))
    return false;
  made.output.releaseDescriptor();
  setTiffOutputTags(writer.get(), made.width, made.height);
  setTiffOutputProfile(writer.get(), inputHadProfile, settings);
  setUpBandedTiffWriting(writer.get(), 3 * static_cast<std::size_t>(made.width));
  TiffSink sink(writer.get());
  if (!runRows(sink) || sink.failed() || tiffMessages.spoke) return false;
  startWriteBack(TIFFFileno(writer.get()));
  return writer.close() && !tiffMessages.spoke;
}

// The rows of a TIFF input on a helper: read as stored, else through the
// RGBA reader; given up between bands when asked to stop or once libtiff had
// something to say.
class HelperTiffRows final : public RowSource {
 public:
  HelperTiffRows(TIFF* in, bool plain, const TiffMessages& tiffMessages, const std::atomic<bool>& stop)
      : tiffMessages_(tiffMessages), stop_(stop) {
    if (plain)
      stored_.emplace(in);
    else
      rgba_.emplace(in, tiffMessages);
  }
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    if (!usable() || stop_.load(std::memory_order_relaxed)) {
      givenUp_ = true;
      return false;
    }
    return stored_ ? stored_->read(rows, first, count) : rgba_->read(rows, first, count);
  }
  // Every row read, nothing said.
  bool usable() const {
    return !givenUp_ && !tiffMessages_.spoke && !(stored_ && stored_->failed()) && !(rgba_ && rgba_->failed());
  }
  // The RGBA reader gave up: the run reads such a picture whole instead.
  bool readWhole() const { return rgba_ && rgba_->failed(); }

 private:
  const TiffMessages& tiffMessages_;
  const std::atomic<bool>& stop_;
  std::optional<TiffScanlineSource> stored_;
  std::optional<TiffRgbaSource> rgba_;
  bool givenUp_ = false;
};

// The rows of libtiff's RGBA raster (bottom row first, R in bits 0-7, G
// 8-15, B 16-23), handed top row first.
class RasterRows final : public RowSource {
 public:
  RasterRows(const std::uint32_t* raster, std::uint32_t width, std::uint32_t height)
      : raster_(raster), width_(width), height_(height) {}
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    for (std::uint32_t r = 0; r < count; ++r) {
      const std::uint32_t* words = raster_ + static_cast<std::size_t>(height_ - 1 - (first + r)) * width_;
      unsigned char* out = rows[r];
      for (std::uint32_t x = 0; x < width_; ++x, out += 3) {
        out[0] = static_cast<unsigned char>(words[x]);
        out[1] = static_cast<unsigned char>(words[x] >> 8);
        out[2] = static_cast<unsigned char>(words[x] >> 16);
      }
    }
    return true;
  }

 private:
  const std::uint32_t* raster_;
  std::uint32_t width_, height_;
};

// Bytes held at once per pixel when the run reads a TIFF whole: the raster
// and the 3-byte output. A picture the run could not hold is its to report.
constexpr unsigned kWholeTiffBytesPerPixel = 4 + 3;

// Reads the picture of `in` whole, as the run does after its band reading
// failed: opened again from the start (what libtiff says on opening was
// said the first time), what cannot be read made black and counted in
// `made.damage`, what libtiff says while reading recorded in `made.reading`.
// False when the run would give the file up or report more.
bool readWholeAhead(TIFF* in, PreparedFile& made, const FileJob& job, TiffRaster& raster) {
  const std::uint32_t width = made.width, height = made.height;
  if (!fitsInMemory(static_cast<std::uint64_t>(width) * height, kWholeTiffBytesPerPixel)) return false;
  const int fd = dup(TIFFFileno(in));
  if (fd < 0) return false;
  lseek(fd, 0, SEEK_SET);
  TiffMessages messages;
  TiffReader again(openTiff(fd, job.inputName.c_str(), "r", messages));
  if (!again) {
    close(fd);
    return false;
  }
  takeUnassociatedAlphaAsStored(again.get());
  if (!tiffReaderBufferFitsInMemory(again.get())) return false;
  raster.reset(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4)));
  if (!raster) return false;
  HeldTiffMessages held;
  TiffDamage damage;
  {
    const TiffMessageHold hold(messages, held);
    if (!readTiffSalvaging(again.get(), width, height, raster.get(), held, damage)) return false;
  }
  for (const HeldTiffMessage& m : held.messages)
    made.reading.tiff(m.warning, m.module.empty() ? nullptr : m.module.c_str(), m.text);
  if (damage.any()) made.damage = damage.counted() + " in the output";
  return true;
}

// A TIFF input made ahead into any output. libtiff speaks only to the file's
// own handlers (`tiffMessages`); a word from it beyond the header while a
// stored file is read or the output written, or a file with a note of its
// own (other pages), gives it up.
bool prepareFromTiff(int fd, PreparedFile& made, const FileJob& job, const PipelineSettings& settings,
                     const PixelConverter& converter, const Console& console, const std::atomic<bool>& stop) {
  TiffMessages tiffMessages;
  tiffMessages.report = &made.header;  // what the header makes libtiff say is printed at its turn
  TiffReader in(openTiff(fd, job.inputName.c_str(), "r", tiffMessages));
  if (!in) {
    close(fd);
    return false;
  }
  if (tiffMessages.spoke) return false;
  // Samples that are refused, like damage, are the run's to report.
  if (!sampleFormatFault(in.get()).empty()) return false;
  // Pictures read at 16 bits, and the note on those read at 8 bits, are the run's.
  if (convertsAtSixteenBits(settings.outputDepth, readsAtSixteenBits(in.get())) ||
      (notesEightBitReading(settings.outputDepth) && !eightBitReadingNote(in.get(), {}).empty()))
    return false;
  // A file of several pages has a note of its own from the run.
  if (TIFFNumberOfDirectories(in.get()) > 1 || tiffMessages.spoke) return false;
  takeUnassociatedAlphaAsStored(in.get());
  std::uint32_t width = 0, height = 0;
  TIFFGetField(in.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in.get(), TIFFTAG_IMAGELENGTH, &height);
  // From here on a word from libtiff stops the band reading (the run then
  // reads the picture whole) or gives the file up.
  tiffMessages.report = nullptr;
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxPixels ||
      !pixelLimitFault(width, height, settings.maxPixels).empty() || !fitsInMemory(width, kBandBytesPerColumn))
    return false;
  const bool plainRows = tiffStreamingApplies(in.get(), settings);
  if (!plainRows && !tiffBandsMayApply(in.get(), settings)) return false;
  if (tiffMessages.spoke) return false;
  made.width = width;
  made.height = height;

  // The output from `source`; `allRead` says afterwards whether every row came.
  const auto writeOutput = [&](RowSource& source, const std::function<bool()>& allRead) {
    if (settings.outputFormat == FORMAT_JPEG) {
      if (!made.output.create()) return false;
      FilePtr out(made.output.openStream("wb"));
      if (!out) return false;
      JpegMessages messages;  // outlives the encoder that points to it
      JpegTranscoder transcoder(kHelperTranscode, settings, converter, console);
      if (!transcoder.describeOutput(out.get(), width, height) || transcoder.spoke()) return false;
      setMessagePolicy(transcoder.encoder(), JpegMessagePolicy::Silent, messages);
      encodeTiffRows(in.get(), source, transcoder.encoder(), messages, fileno(out.get()), settings, converter,
                     console, false);
      return allRead() && !messages.spoke && !messages.failed && closeAhead(std::move(out));
    }
    const auto runRows = [&](RowSink& sink) {
      runBandsOnThisThread(width, height, source, sink, converter);
      return allRead();
    };
    if (settings.outputFormat == FORMAT_BMP) return writeBmpAhead(made, runRows);
    TiffMessages writerMessages;  // a word about the output gives the file up
    return writeTiffAhead(made, job, tiffHasIccProfile(in.get()), settings, writerMessages, runRows);
  };

  bool readWhole = false;
  {
    HelperTiffRows source(in.get(), plainRows, tiffMessages, stop);
    if (source.usable() && writeOutput(source, [&] { return source.usable(); })) return true;
    readWhole = source.readWhole() && !stop.load();
  }
  if (!readWhole) return false;
  made.output.discard();  // the rows written so far
  TiffRaster raster;
  if (!readWholeAhead(in.get(), made, job, raster)) return false;
  RasterRows rows(raster.get(), width, height);
  return writeOutput(rows, [] { return true; });
}

// Makes one file through the transcoder or the TIFF reader of convertFile,
// silenced: null as soon as anything would have been printed, or when the
// file is not one for the helpers; `stop` abandons it.
std::unique_ptr<PreparedFile> prepare(const FileJob& job, const PipelineSettings& settings,
                                      const PixelConverter& converter, const Console& console,
                                      const std::atomic<bool>& stop) {
  auto made = std::make_unique<PreparedFile>(job.outputName, job.existing, job.temporaries);
  const int fd = open(job.inputName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (fstat(fd, &made->input) != 0 || !S_ISREG(made->input.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (hasPngSignature(fd)) {  // a PNG input is the run's own work
    close(fd);
    return nullptr;
  }
  if (job.inputFormat == FORMAT_TIFF)  // libtiff closes the descriptor with the handle
    return prepareFromTiff(fd, *made, job, settings, converter, console, stop) ? std::move(made) : nullptr;
  FilePtr in(fdopen(fd, "rb"));
  if (!in) {
    close(fd);
    return nullptr;
  }

  JpegTranscoder transcoder(kHelperTranscode, settings, converter, console);
  transcoder.recordDecoderInto(&made->header);
  if (!transcoder.readHeader(in.get()) || transcoder.spoke()) return nullptr;
  j_decompress_ptr dinfo = &transcoder.decoder().cinfo;
  // Files with a word of their own are left to the run's thread.
  if (dinfo->jpeg_color_space != JCS_YCbCr && dinfo->jpeg_color_space != JCS_RGB) return nullptr;
  const std::uint64_t pixels = static_cast<std::uint64_t>(dinfo->image_width) * dinfo->image_height;
  if (pixels > kMaxPixels || !pixelLimitFault(dinfo->image_width, dinfo->image_height, settings.maxPixels).empty())
    return nullptr;
  if (!transcoder.startDecoding() || transcoder.spoke()) return nullptr;
  made->width = dinfo->output_width;
  made->height = dinfo->output_height;
  if (settings.outputFormat != FORMAT_JPEG && !jpegRowsStreamable(dinfo, settings)) return nullptr;
  transcoder.recordDecoderInto(&made->reading);
  const auto decodeRows = [&](RowSink& sink) {
    return transcoder.decodeInto(sink, &stop) == JpegTranscoder::Outcome::Done;
  };
  bool written = false;
  if (settings.outputFormat == FORMAT_JPEG) {
    written = transcodeAhead(transcoder, in.get(), *made, settings, console, stop);
  } else if (settings.outputFormat == FORMAT_BMP) {
    written = writeBmpAhead(*made, decodeRows);
  } else {
    TiffMessages tiffMessages;
    written = writeTiffAhead(*made, job, inputHasIccProfile(dinfo, nullptr), settings, tiffMessages, decodeRows);
  }
  if (!written) return nullptr;
  transcoder.recordDecoderInto(&made->finishing);
  if (!transcoder.finishDecoding() || transcoder.spoke()) return nullptr;
  return made;
}

}  // namespace

struct BatchPreparer::Shared {
  enum class State { Waiting, Working, Made, Left };
  struct Slot {
    State state = State::Waiting;
    std::unique_ptr<PreparedFile> made;
  };

  Shared(const std::vector<FileJob>& jobs, const PipelineSettings& settings, InputConversions& conversions,
         const Console& console)
      : jobs(jobs), settings(settings), conversions(conversions), console(console), slots(jobs.size()) {}

  const std::vector<FileJob>& jobs;
  const PipelineSettings& settings;
  InputConversions& conversions;
  const Console& console;
  std::vector<Slot> slots;
  std::mutex mutex;
  std::condition_variable changed;
  int current = 0;   // the run's file
  int next = 0;      // the next file a helper may take
  std::atomic<bool> stop{false};
  std::vector<WorkerPool::Task> helpers;  // each on a thread of the run's pool

  void work() {
    for (;;) {
      int index;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop.load() || next <= current + kFilesAhead; });
        // With every file taken, the helper keeps its thread until the batch
        // ends, so that the run's own files find the pool as it was sized.
        if (next >= static_cast<int>(slots.size())) changed.wait(lock, [&] { return stop.load(); });
        if (stop.load()) return;
        index = next++;
        slots[index].state = State::Working;
      }
      std::unique_ptr<PreparedFile> made;
      try {
        const FileJob& job = jobs[index];
        // A file whose own profile cannot be used is the run's to report.
        const InputConversions::Choice choice = conversions.forFile(job);
        if (choice.conversion != nullptr) made = prepare(job, settings, choice.conversion->rows(), console, stop);
      } catch (...) {  // out of memory, say: the run makes the file itself and reports what it meets
        made.reset();
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        slots[index].made = std::move(made);
        slots[index].state = slots[index].made ? State::Made : State::Left;
      }
      changed.notify_all();
    }
  }
};

BatchPreparer::BatchPreparer(const std::vector<FileJob>& jobs, const PipelineSettings& settings,
                             InputConversions& conversions, const Console& console) {
  if (!helpersRunFor(jobs, settings, console)) return;
  auto shared = std::make_unique<Shared>(jobs, settings, conversions, console);
  shared->helpers.reserve(kHelpers);
  for (int i = 0; i < kHelpers; ++i) {
    WorkerPool::Task helper = settings.workers->tryStart([s = shared.get()] { s->work(); });
    if (!helper) break;  // fewer helpers, or none: the run makes its files itself
    shared->helpers.push_back(std::move(helper));
  }
  if (!shared->helpers.empty()) shared_ = std::move(shared);
}

BatchPreparer::~BatchPreparer() {
  if (!shared_) return;
  {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->stop = true;
  }
  shared_->changed.notify_all();
  for (WorkerPool::Task& helper : shared_->helpers) helper.wait();
}

std::unique_ptr<PreparedFile> BatchPreparer::take(int index) {
  if (!shared_) return nullptr;
  Shared& s = *shared_;
  std::unique_ptr<PreparedFile> made;
  {
    std::unique_lock<std::mutex> lock(s.mutex);
    s.current = index;  // lets the helpers on to the files after it
    s.changed.notify_all();
    s.changed.wait(lock, [&] {
      const Shared::State state = s.slots[index].state;
      return state == Shared::State::Made || state == Shared::State::Left;
    });
    made = std::move(s.slots[index].made);
  }
  if (!made) return nullptr;
  // The input must be the file that was read, and the output's place the same.
  struct stat now {};
  if (stat(s.jobs[static_cast<std::size_t>(index)].inputName.c_str(), &now) != 0 || !sameFile(now, made->input) ||
      !made->output.targetUnchanged())
    return nullptr;
  return made;
}

namespace {

// A file made ahead, put under its name at its turn.
class WrittenAhead final : public WrittenOutput {
 public:
  WrittenAhead(PreparedFile& file, int outputFormat) : file_(file), outputFormat_(outputFormat) {}
  Placing putInPlace(const FileJob& job, const Console& console) override {
    if (outputFormat_ == FORMAT_BMP) {
      std::string messages;
      if (commitBmpOutput(file_.output, messages)) return Placing::inPlace();
      console.out(messages);
      return Placing::unwritten();
    }
    if (!file_.output.commit()) return Placing::ended(skipUnplacedOutput(job, console));
    return Placing::inPlace();
  }

 private:
  PreparedFile& file_;
  int outputFormat_;
};

}  // namespace

FileOutcome adoptPreparedFile(PreparedFile& file, const FileJob& job, const PipelineSettings& settings,
                              const Console& console) {
  const FileOutcome outcome = outcomeOf(job, [&] {
    file.header.print(console);
    console.message(MSG_PROGRESS, "Opening input image...");
    file.reading.print(console);
    announceRowsWritten(file.width, console);
    WrittenAhead written(file, settings.outputFormat);
    const InputClosing closeInput = [&]() -> std::optional<FileOutcome> {
      file.finishing.print(console);
      return std::nullopt;
    };
    return finishFile(written, closeInput, job, settings, console);
  });
  // A salvaged picture is written, but the file counts as failed.
  if (outcome.result == FileResult::Converted && !file.damage.empty())
    return FileOutcome::damaged(job.inputName, file.damage);
  return outcome;
}

unsigned BatchPreparer::threadsFor(std::size_t files) { return files >= 2 && usableCpus() >= 2 ? kHelpers : 0; }
