// SPDX-License-Identifier: Apache-2.0
#include "held_messages.h"

#include <csetjmp>
#include <cstdarg>

#include "pipeline_jpeg.h"

void holdEncoderMessage(j_common_ptr cinfo) {
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  auto* held = static_cast<JpegMessages*>(cinfo->client_data);
  held->text += line;
  held->text += '\n';
}

[[noreturn]] void holdEncoderError(j_common_ptr cinfo) {
  noteJpegLibraryError(cinfo);
  (*cinfo->err->output_message)(cinfo);
  static_cast<JpegMessages*>(cinfo->client_data)->failed = true;
  std::longjmp(reinterpret_cast<EncoderTrap*>(cinfo->err)->recovery, 1);
}

namespace {

HeldTiffMessages* heldTiff = nullptr;

thread_local TiffSilence* threadSilence = nullptr;
std::atomic<TIFFErrorHandler> passedError{nullptr}, passedWarning{nullptr};

// A message of a silenced thread: noted, never shown. True when it was one.
bool silenced() {
  if (threadSilence == nullptr) return false;
  threadSilence->spoke = true;
  return true;
}

std::string formatted(const char* fmt, va_list ap) {
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return text;
}

void hold(bool warning, const char* module, const char* fmt, va_list ap) {
  if (silenced()) return;
  HeldTiffMessage message{warning, std::this_thread::get_id() == heldTiff->holder, module ? module : "",
                          formatted(fmt, ap)};
  const std::lock_guard<std::mutex> lock(heldTiff->mutex);
  heldTiff->messages.push_back(std::move(message));
}
void holdTiffError(const char* module, const char* fmt, va_list ap) { hold(false, module, fmt, ap); }
void holdTiffWarning(const char* module, const char* fmt, va_list ap) { hold(true, module, fmt, ap); }

void callHandler(TIFFErrorHandler handler, const char* module, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  handler(module, fmt, ap);
  va_end(ap);
}

int fileMessage(bool warning, void* user_data, const char* module, const char* fmt, va_list ap) {
  auto* silence = static_cast<TiffSilence*>(user_data);
  if (silence->report != nullptr)
    silence->report->tiff(warning, module, formatted(fmt, ap));
  else
    silence->spoke = true;
  return 1;  // handled: the process-wide handlers are not called
}
int silencedFileError(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return fileMessage(false, user_data, module, fmt, ap);
}
int silencedFileWarning(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return fileMessage(true, user_data, module, fmt, ap);
}

void passError(const char* module, const char* fmt, va_list ap) {
  const TIFFErrorHandler handler = passedError.load();
  if (!silenced() && handler != nullptr) handler(module, fmt, ap);
}
void passWarning(const char* module, const char* fmt, va_list ap) {
  const TIFFErrorHandler handler = passedWarning.load();
  if (!silenced() && handler != nullptr) handler(module, fmt, ap);
}

}  // namespace

TIFF* openSilencedTiff(int fd, const char* name, const char* mode, TiffSilence& silence) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, silencedFileError, &silence);
  TIFFOpenOptionsSetWarningHandlerExtR(options, silencedFileWarning, &silence);
  TIFF* tif = TIFFFdOpenExt(fd, name, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

SilencedThread::SilencedThread(TiffSilence& silence) { threadSilence = &silence; }
SilencedThread::~SilencedThread() { threadSilence = nullptr; }

SilencedThreadsGuard::SilencedThreadsGuard() {
  error_ = TIFFSetErrorHandler(passError);
  warning_ = TIFFSetWarningHandler(passWarning);
  // A guard inside another passes on to what the outer one passes on to.
  if (error_ != passError) passedError = error_;
  if (warning_ != passWarning) passedWarning = warning_;
}

SilencedThreadsGuard::~SilencedThreadsGuard() {
  TIFFSetErrorHandler(error_);
  TIFFSetWarningHandler(warning_);
}

bool HeldTiffMessages::holderSpoke() const {
  const std::lock_guard<std::mutex> lock(mutex);
  for (const HeldTiffMessage& m : messages)
    if (m.fromHolder) return true;
  return false;
}

TiffMessageHold::TiffMessageHold(HeldTiffMessages& held) {
  held.holder = std::this_thread::get_id();
  heldTiff = &held;
  held.error = TIFFSetErrorHandler(holdTiffError);
  held.warning = TIFFSetWarningHandler(holdTiffWarning);
}

TiffMessageHold::~TiffMessageHold() {
  TIFFSetErrorHandler(heldTiff->error);
  TIFFSetWarningHandler(heldTiff->warning);
  heldTiff = nullptr;
}

void replay(const HeldTiffMessages& held) {
  for (const HeldTiffMessage& m : held.messages) {
    const TIFFErrorHandler handler = m.warning ? held.warning : held.error;
    if (handler != nullptr) callHandler(handler, m.module.empty() ? nullptr : m.module.c_str(), "%s", m.text.c_str());
  }
}

