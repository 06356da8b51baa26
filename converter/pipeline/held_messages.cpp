#include "held_messages.h"

#include <csetjmp>
#include <cstdarg>

#include "pipeline_jpeg.h"

void holdEncoderMessage(j_common_ptr cinfo) {
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  auto* held = static_cast<EncoderMessages*>(cinfo->client_data);
  held->text += line;
  held->text += '\n';
}

[[noreturn]] void holdEncoderError(j_common_ptr cinfo) {
  noteJpegLibraryError(cinfo);
  (*cinfo->err->output_message)(cinfo);
  static_cast<EncoderMessages*>(cinfo->client_data)->failed = true;
  std::longjmp(reinterpret_cast<EncoderTrap*>(cinfo->err)->recovery, 1);
}

namespace {

HeldTiffMessages* heldTiff = nullptr;

std::string formatted(const char* fmt, va_list ap) {
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return text;
}

void holdTiffError(const char* module, const char* fmt, va_list ap) {
  heldTiff->messages.push_back({false, {module ? module : "", formatted(fmt, ap)}});
}
void holdTiffWarning(const char* module, const char* fmt, va_list ap) {
  heldTiff->messages.push_back({true, {module ? module : "", formatted(fmt, ap)}});
}

void callHandler(TIFFErrorHandler handler, const char* module, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  handler(module, fmt, ap);
  va_end(ap);
}

}  // namespace

TiffMessageHold::TiffMessageHold(HeldTiffMessages& held) {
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
  for (const auto& [isWarning, message] : held.messages) {
    const TIFFErrorHandler handler = isWarning ? held.warning : held.error;
    if (handler != nullptr)
      callHandler(handler, message.first.empty() ? nullptr : message.first.c_str(), "%s", message.second.c_str());
  }
}

