// SPDX-License-Identifier: Apache-2.0
// Runs convertFile on bytes written to a file in a private folder and
// checks what a user relies on after any outcome: the input file is
// unchanged, no temporary file is left behind, and an output that exists is
// complete (a JPEG decodes to the end, a BMP has its full size).
#include "convert_one_file.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

#include "cli.h"
#include "convert_file.h"

namespace {

// Pictures above this many pixels are skipped: converting them is correct
// but slow, and the fuzzer would report the time as a hang.
constexpr unsigned long long kMaxPixels = 1ull << 22;

struct FatalError {};

class QuietMessages : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view) override { throw FatalError{}; }
};

std::string makeFolder() {
  // $TMPDIR (run.sh points it at a folder of its own), else a file system
  // in memory when there is one: every output is synced to disk.
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string base = tmpdir && *tmpdir                  ? tmpdir
                           : access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                          : "/tmp";
  std::string pattern = base + "/tinctora-fuzz-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) std::abort();
  return buffer.data();
}

// The run's set-up, made once: default options without a word.
struct Run {
  Run() : options(quietDefaults()), conversion(spaces().first, spaces().second, options.pushFactor) {}
  RunOptions options;
  ColorConversion conversion;
  Console console{0};

 private:
  static RunOptions quietDefaults() {
    RunOptions o;
    o.verbosity = 0;
    return o;
  }
  std::pair<ColorSpace, ColorSpace>& spaces() {
    static std::pair<ColorSpace, ColorSpace> built = [] {
      static QuietMessages quiet;
      std::pair<ColorSpace, ColorSpace> s;
      setUpParameters(engineSettingsFromOptions(quietDefaults()), quiet, s.first, s.second);
      return s;
    }();
    return built;
  }
};

Run& run() {
  static Run made;
  return made;
}

const std::string& folder() {
  static const std::string path = [] {
    run();
    return makeFolder();
  }();
  return path;
}

std::vector<unsigned char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

struct SilentJpegErrors {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jumpOut(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<SilentJpegErrors*>(cinfo->err)->jump, 1); }
void noMessage(j_common_ptr) {}

// Reads a JPEG's size (and with decodeAll, every row). False when libjpeg
// fails on it.
bool jpegInfo(const std::string& path, bool decodeAll, unsigned long long& pixels) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo{};
  SilentJpegErrors err{};
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jumpOut;
  err.pub.output_message = noMessage;
  volatile bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    pixels = static_cast<unsigned long long>(cinfo.image_width) * cinfo.image_height;
    if (decodeAll) {
      jpeg_start_decompress(&cinfo);
      std::vector<JSAMPLE> row(static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components);
      JSAMPROW rows[1] = {row.data()};
      while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
      // A complete output has no warnings (a premature end would show here).
      if (err.pub.num_warnings != 0) pixels = 0;
      jpeg_finish_decompress(&cinfo);
    }
    ok = true;
  }
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
  return ok;
}

bool tiffPixels(const std::string& path, unsigned long long& pixels) {
  TIFFErrorHandler oldError = TIFFSetErrorHandler(nullptr);
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  std::uint32_t w = 0, h = 0;
  if (tif) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFClose(tif);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  pixels = static_cast<unsigned long long>(w) * h;
  return tif != nullptr;
}

// The pixels a PNG's header claims (0 when it has none).
unsigned long long pngPixels(const std::vector<unsigned char>& png) {
  if (png.size() < 24) return 0;
  const auto word = [&](std::size_t at) {
    return static_cast<unsigned long long>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  };
  return word(16) * word(20);
}

// What a user relies on after any outcome: the inputs unchanged, no
// temporary file left, every output complete.
void checkFolder(const std::string& dir, const std::vector<std::string>& inputs,
                 const std::vector<unsigned char>& content, int format, const std::vector<std::string>& outputs) {
  for (const std::string& input : inputs)
    if (readAll(input) != content) std::abort();  // an input was touched
  for (const std::string& name : entries(dir)) {
    const std::string path = dir + "/" + name;
    if (std::find(inputs.begin(), inputs.end(), path) != inputs.end()) continue;
    if (std::find(outputs.begin(), outputs.end(), path) == outputs.end()) std::abort();  // a leftover temporary file
    if (format == FORMAT_JPEG) {
      unsigned long long outPixels = 0;
      if (!jpegInfo(path, true, outPixels) || outPixels == 0) std::abort();  // an incomplete output
    } else if (format == FORMAT_BMP) {
      const std::vector<unsigned char> bmp = readAll(path);
      if (bmp.size() < 54) std::abort();
      const std::uint32_t w = bmp[18] | bmp[19] << 8 | bmp[20] << 16 | static_cast<std::uint32_t>(bmp[21]) << 24;
      const std::uint32_t h = bmp[22] | bmp[23] << 8 | bmp[24] << 16 | static_cast<std::uint32_t>(bmp[25]) << 24;
      if (bmp.size() != 54 + static_cast<unsigned long long>((3ull * w + 3) & ~3ull) * h) std::abort();
    } else if (format == FORMAT_PNG) {
      // Whole: the signature first, the IEND chunk last.
      const std::vector<unsigned char> out = readAll(path);
      static const unsigned char kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
      if (out.size() < 8 + 12 || out[1] != 'P' || !std::equal(std::end(kEnd) - 12, std::end(kEnd), out.end() - 12))
        std::abort();
    }
    unlink(path.c_str());
  }
  for (const std::string& input : inputs) unlink(input.c_str());
}

void writeAll(const std::string& path, const std::vector<unsigned char>& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
}

}  // namespace

int convertBytesAsFile(const std::uint8_t* data, std::size_t size, const char* inputExtension) {
  if (size == 0) return 0;
  const std::string& dir = folder();
  const std::uint8_t mode = data[0];
  const std::vector<unsigned char> content(data + 1, data + size);
  const std::string input = dir + "/in" + inputExtension;
  writeAll(input, content);

  unsigned long long pixels = 0;
  const bool tiff = std::string_view(inputExtension) == ".tif";
  const bool png = std::string_view(inputExtension) == ".png";
  if (png)
    pixels = pngPixels(content);
  else if (tiff ? !tiffPixels(input, pixels) : !jpegInfo(input, false, pixels))
    pixels = 0;
  if (pixels > kMaxPixels) {
    unlink(input.c_str());
    return -1;  // not worth keeping in the corpus
  }

  static const int kQualities[4] = {0, 1, 75, 100};
  // A PNG input goes into every format, PNG included.
  const int format = png ? mode % 4 : mode % 3;
  PipelineSettings settings;
  settings.outputFormat = format;
  settings.jpegQuality = kQualities[(mode / 3) % 4];
  settings.smoothing = (mode & 0x40) ? 50 : 0;
  settings.transferTime = (mode & 0x80) != 0;
  // --depth 16: a 16-bit picture read, converted and (as TIFF or PNG) written
  // at 16 bits, where the deep readers meet the bytes.
  settings.outputDepth = (mode & 0x10) ? 16 : 8;
  static const char* const kExtensions[4] = {".jpg", ".bmp", ".tif", ".png"};
  FileJob job;
  job.inputName = input;
  job.outputName = dir + "/in_fixed" + kExtensions[format];
  job.inputFormat = tiff ? FORMAT_TIFF : png ? FORMAT_PNG : FORMAT_JPEG;

  try {
    // Whatever the outcome (a file given up, or even one that ends the run),
    // the folder must be left as the checks below want it.
    (void)convertFile(job, settings, run().conversion, run().console);
  } catch (const FatalError&) {
  }

  checkFolder(dir, {input}, content, format, {job.outputName});
  return 0;
}

int convertBytesAsBatch(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string& dir = folder();
  const std::uint8_t mode = data[0];
  const std::vector<unsigned char> content(data + 1, data + size);
  const std::vector<std::string> inputs = {dir + "/a.jpg", dir + "/b.jpg"};
  for (const std::string& input : inputs) writeAll(input, content);
  unsigned long long pixels = 0;
  if (!jpegInfo(inputs[0], false, pixels)) pixels = 0;
  if (pixels > kMaxPixels) {
    for (const std::string& input : inputs) unlink(input.c_str());
    return -1;
  }

  static const int kQualities[4] = {0, 1, 75, 100};
  RunOptions options = run().options;
  options.outputFormat = FORMAT_JPEG;
  options.jpegQuality = kQualities[mode % 4];
  options.smoothing = 0;
  options.transferTime = (mode & 0x80) ? 1 : 0;
  options.fileArgs = inputs;
  try {
    runBatch(options, run().conversion, run().console);
  } catch (const FatalError&) {
  }
  checkFolder(dir, inputs, content, FORMAT_JPEG,
              {fileJobFor(options, 0).outputName, fileJobFor(options, 1).outputName});
  return 0;
}
