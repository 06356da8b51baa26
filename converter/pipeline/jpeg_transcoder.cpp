// SPDX-License-Identifier: Apache-2.0
#include "jpeg_transcoder.h"

#include "picture_limits.h"

#include <csetjmp>
#include <string>
#include <vector>

#include "jpeg_params.h"
#include "output_metadata.h"
#include "row_sinks.h"

namespace {

// Re-encodes a JPEG band by band, with libjpeg's messages routed by a policy for each phase.
// readHeader comes first, describeOutput must precede transcode, and the decoder's output
// dimensions must be set, as jpeg_start_decompress does, before decodeInto reads them. Rows flow
// from TranscodeSource through the converter into a sink. The callbacks and the pipeline share the
// JpegMessages flags: a silenced callback sets spoke, and the row source and transcode read it to
// give the file up.
void noteSilencedMessage(j_common_ptr cinfo) { static_cast<JpegMessages*>(cinfo->client_data)->spoke = true; }

// As libjpeg's own output_message writes it: the message and a line break.
void recordMessage(j_common_ptr cinfo) {
  auto* messages = static_cast<JpegMessages*>(cinfo->client_data);
  // Without a report the text has nowhere to go, so the warning only raises the flag that ends the
  // file at the next check. A recorded warning leaves spoke clear and decoding goes on.
  if (messages->report == nullptr) {
    messages->spoke = true;
    return;
  }
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  messages->report->error(std::string(line) + '\n');
}

void noteSilencedError(j_common_ptr cinfo) {
  auto* messages = static_cast<JpegMessages*>(cinfo->client_data);
  messages->spoke = true;
  messages->failed = true;
}

// libjpeg requires that error_exit never returns, so this jumps to recovery, which must have been
// set by a setjmp whose frame is still live. The cast relies on pub being the first member of
// ErrorTrap.
[[noreturn]] void silentDecoderExit(j_common_ptr cinfo) {
  noteSilencedError(cinfo);
  std::longjmp(reinterpret_cast<ErrorTrap*>(cinfo->err)->recovery, 1);
}

[[noreturn]] void silentEncoderExit(j_common_ptr cinfo) {
  noteSilencedError(cinfo);
  std::longjmp(reinterpret_cast<EncoderTrap*>(cinfo->err)->recovery, 1);
}

// The decoder's rows, given up between bands when asked to stop or once a
// silenced decoder had something to say.
class TranscodeSource final : public RowSource {
 public:
  TranscodeSource(JpegDecoder& decoder, const JpegMessages& messages, const std::atomic<bool>* stop)
      : rows_(decoder), messages_(messages), stop_(stop) {}
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
      givenUp_ = true;
      return false;
    }
    if (!rows_.read(rows, first, count)) return false;
    // Checked after the read because decoding this very band may have raised the message; its rows
    // are then withheld although they arrived.
    givenUp_ = messages_.spoke;
    return !givenUp_;
  }
  JpegTranscoder::Outcome outcome() const {
    // Tested first: a stop or a message ends the run without a failed rows_.read, so the row
    // source's own outcome cannot tell of it.
    if (givenUp_) return JpegTranscoder::Outcome::GivenUp;
    switch (rows_.outcome()) {
      case JpegRowSource::Outcome::DecoderError:
        return JpegTranscoder::Outcome::DecoderError;
      case JpegRowSource::Outcome::RowsMissing:
        return JpegTranscoder::Outcome::RowsMissing;
      case JpegRowSource::Outcome::All:
        break;
    }
    return JpegTranscoder::Outcome::Done;
  }

 private:
  JpegRowSource rows_;
  // A reference, not a copy, so that a flag raised during a read is seen right after it.
  const JpegMessages& messages_;
  const std::atomic<bool>* stop_;
  bool givenUp_ = false;
};

}  // namespace

void setMessagePolicy(JpegEncoder& encoder, JpegMessagePolicy policy, JpegMessages& messages) {
  jpeg_error_mgr& err = encoder.trap.pub;
  switch (policy) {
    case JpegMessagePolicy::PrintNow:
      err.output_message = printJpegMessage;
      err.error_exit = encoderErrorExit;
      break;
    case JpegMessagePolicy::Hold:
      err.output_message = holdEncoderMessage;
      err.error_exit = holdEncoderError;
      break;
    case JpegMessagePolicy::Silent:
    case JpegMessagePolicy::Record:  // an encoder's messages are not recorded
      err.output_message = noteSilencedMessage;
      err.error_exit = silentEncoderExit;
      break;
  }
  encoder.cinfo.client_data = &messages;
}

JpegTranscoder::JpegTranscoder(const TranscodePolicy& policy, const PipelineSettings& settings,
                               const PixelConverter& converter, const Console& console)
    : policy_(policy), settings_(settings), converter_(converter), console_(console) {
  // Stores the address of the caller's console, which must therefore outlive this object.
  decoderMessages_.console = &console_;
  encoderMessages_.console = &console_;
}

bool JpegTranscoder::readHeader(std::FILE* in) {
  j_decompress_ptr dinfo = &decoder_.cinfo;
  if (policy_.decoder == JpegMessagePolicy::Silent || policy_.decoder == JpegMessagePolicy::Record) {
    // The error manager goes in before jpeg_create_decompress, which can itself fail and call
    // error_exit. libjpeg keeps err and client_data when it clears the struct.
    dinfo->err = jpeg_std_error(&decoder_.trap.pub);
    decoder_.trap.pub.error_exit = silentDecoderExit;
    decoder_.trap.pub.output_message =
        policy_.decoder == JpegMessagePolicy::Record ? recordMessage : noteSilencedMessage;
    dinfo->client_data = &decoderMessages_;
    const bool created = decoderStep(decoder_, [&] {
      jpeg_create_decompress(dinfo);
      decoder_.created = true;
      limitProgressiveScans(dinfo, decoder_.scanLimit);
    });
    if (!created) return false;
  } else if (createJpegDecoder(decoder_)) {
    decoder_.trap.pub.output_message = printJpegMessage;
    dinfo->client_data = &decoderMessages_;
  } else {
    return false;
  }
  return decoderStep(decoder_, [&] {
    jpeg_stdio_src(dinfo, in);
    // Markers must be asked for before jpeg_read_header, which otherwise skips past them.
    saveInputMarkers(dinfo);
    jpeg_read_header(dinfo, TRUE);
    // Set after the header, since jpeg_read_header fills in defaults for both fields, and before
    // decompression starts, which fixes them.
    dinfo->do_fancy_upsampling = static_cast<boolean>(settings_.fancyUpsampling);
    dinfo->out_color_space = JCS_RGB;
  });
}

bool JpegTranscoder::startDecoding() {
  return decoderStep(decoder_, [&] { jpeg_start_decompress(&decoder_.cinfo); });
}

bool JpegTranscoder::describeOutput(std::FILE* out, JDIMENSION width, JDIMENSION height) {
  j_compress_ptr cinfo = &encoder_.cinfo;
  if (policy_.encoderSetUp == JpegMessagePolicy::PrintNow) {
    if (!createJpegEncoder(encoder_)) return false;
    encoder_.trap.pub.output_message = printJpegMessage;
    cinfo->client_data = &encoderMessages_;
    return encoderTry(encoder_, [&] { describeJpegOutput(cinfo, out, width, height, settings_.smoothing); });
  }
  cinfo->err = jpeg_std_error(&encoder_.trap.pub);
  setMessagePolicy(encoder_, policy_.encoderSetUp, encoderMessages_);
  return encoderTry(encoder_, [&] {
    jpeg_create_compress(cinfo);
    encoder_.created = true;
    describeJpegOutput(cinfo, out, width, height, settings_.smoothing);
  });
}

JpegTranscoder::Outcome JpegTranscoder::transcode(int outFd, const std::atomic<bool>* stop) {
  j_decompress_ptr dinfo = &decoder_.cinfo;
  j_compress_ptr cinfo = &encoder_.cinfo;
  // From here the rows policy replaces the set-up one: with kRunTranscode the encoder goes from
  // PrintNow to Hold.
  setMessagePolicy(encoder_, policy_.encoderRows, encoderMessages_);

  // The encoder is set up before decoding starts: the saved markers and the
  // tables it copies are all known once the header has been read (see
  // jpegStreamingApplies).
  const std::vector<JpegMarker> markers = jpegOutputMarkers(dinfo, false, settings_, converter_);
  encoderTry(encoder_, [&] { startJpegOutput(dinfo, cinfo, settings_.jpegQuality, markers, console_); });
  if (spoke()) return Outcome::GivenUp;

  JpegSink sink(encoder_, encoderMessages_, outFd);
  return decodeInto(sink, stop);
}

JpegTranscoder::Outcome JpegTranscoder::decodeInto(RowSink& sink, const std::atomic<bool>* stop) {
  TranscodeSource source(decoder_, decoderMessages_, stop);
  const std::uint32_t width = decoder_.cinfo.output_width;
  const std::uint32_t height = decoder_.cinfo.output_height;
  if (policy_.bothCores)
    runBands(settings_.workers, width, height, source, sink, converter_);
  else
    runBandsOnThisThread(width, height, source, sink, converter_);
  const Outcome outcome = source.outcome();
  // Only Done becomes GivenUp, since the encoder may have spoken, which the source does not watch;
  // DecoderError and RowsMissing pass through unchanged.
  return outcome == Outcome::Done && spoke() ? Outcome::GivenUp : outcome;
}

bool JpegTranscoder::finishDecoding() {
  // Needs every row to have been read: libjpeg raises an error when scanlines are left over.
  return decoderStep(decoder_, [&] { jpeg_finish_decompress(&decoder_.cinfo); });
}
