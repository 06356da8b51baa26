// SPDX-License-Identifier: Apache-2.0
#include "held_messages.h"

#include <csetjmp>
#include <cstdarg>

#include "console.h"
#include "pipeline_jpeg.h"

// Routes the text of libjpeg's and libtiff's callbacks to a hold, a report or the console. The
// libjpeg callbacks find their JpegMessages through client_data. The libtiff handlers, set on each
// handle by openTiff, meet in fileMessage, which chooses the target from the pointers in
// TiffMessages; TiffMessageHold switches the hold on and off, and replay prints what it gathered.
void holdEncoderMessage(j_common_ptr cinfo) {
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  auto* held = static_cast<JpegMessages*>(cinfo->client_data);
  held->text += line;
  held->text += '\n';
}

void printJpegMessage(j_common_ptr cinfo) {
  // format_message is not told the buffer's size, so the array must have the JMSG_LENGTH_MAX bytes
  // libjpeg asks for.
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  const auto* messages = static_cast<const JpegMessages*>(cinfo->client_data);
  std::string text = std::string(line) + '\n';
  if (messages != nullptr && messages->console != nullptr)
    messages->console->error(text);
  else
    std::fputs(text.c_str(), stderr);
}

[[noreturn]] void holdEncoderError(j_common_ptr cinfo) {
  noteJpegLibraryError(cinfo);
  (*cinfo->err->output_message)(cinfo);
  // Must be set before the jump, which does not return here; WrittenJpeg::putInPlace reads it to
  // give the file up.
  static_cast<JpegMessages*>(cinfo->client_data)->failed = true;
  // The cast holds only when err is the error manager inside an EncoderTrap, and the function that
  // called setjmp on recovery must still be running.
  std::longjmp(reinterpret_cast<EncoderTrap*>(cinfo->err)->recovery, 1);
}

namespace {

std::string formatted(const char* fmt, va_list ap) {
  // vsnprintf cuts a longer message to 2047 characters and the closing null.
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return text;
}

int fileMessage(bool warning, void* user_data, const char* module, const char* fmt, va_list ap) {
  auto* messages = static_cast<TiffMessages*>(user_data);
  std::string text = formatted(fmt, ap);
  if (FileReport* report = messages->report.load(); report != nullptr && messages->held.load() == nullptr) {
    report->tiff(warning, module, std::move(text));
    return 1;  // handled: the process-wide handlers are not called
  }
  messages->spoke = true;
  if (HeldTiffMessages* held = messages->held.load()) {
    HeldTiffMessage message{warning, std::this_thread::get_id() == held->holder, module ? module : "",
                            std::move(text)};
    // Handlers may run on several threads at once, so the list is changed only under the mutex.
    const std::lock_guard<std::mutex> lock(held->mutex);
    held->messages.push_back(std::move(message));
  } else if (messages->console != nullptr) {
    messages->console->error(tiffMessageText(warning, module ? module : "", text));
  }
  return 1;  // handled: the process-wide handlers are not called
}
int fileError(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return fileMessage(false, user_data, module, fmt, ap);
}
int fileWarning(TIFF*, void* user_data, const char* module, const char* fmt, va_list ap) {
  return fileMessage(true, user_data, module, fmt, ap);
}

}  // namespace

TIFF* openTiff(int fd, const char* name, const char* mode, TiffMessages& messages) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  // The handle's handlers keep this address, so messages must outlive the returned TIFF.
  TIFFOpenOptionsSetErrorHandlerExtR(options, fileError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, fileWarning, &messages);
  TIFF* tif = TIFFFdOpenExt(fd, name, mode, options);
  TIFFOpenOptionsFree(options);
  return tif;
}

bool HeldTiffMessages::holderSpoke() const {
  const std::lock_guard<std::mutex> lock(mutex);
  for (const HeldTiffMessage& m : messages)
    if (m.fromHolder) return true;
  return false;
}

TiffMessageHold::TiffMessageHold(TiffMessages& messages, HeldTiffMessages& held) : messages_(messages) {
  // Set before the exchange makes the hold visible, so that no message is compared with an unset
  // holder.
  held.holder = std::this_thread::get_id();
  // Remembering the previous hold lets holds nest, provided they end in reverse order.
  before_ = messages.held.exchange(&held);
}

TiffMessageHold::~TiffMessageHold() { messages_.held = before_; }

void replay(const HeldTiffMessages& held, const Console* console) {
  if (console == nullptr) return;
  // The list is read without the mutex, so no thread may still be adding to it.
  for (const HeldTiffMessage& m : held.messages) console->error(tiffMessageText(m.warning, m.module, m.text));
}
