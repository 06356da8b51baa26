// SPDX-License-Identifier: Apache-2.0
#include "output_in_making.h"

#include <cerrno>
#include <utility>

#include "output_metadata.h"
#include "pipeline_png.h"

// Gives an output its writer by format and ends by wrapping the finished writer in the object that
// puts it in place. openOutput readies JPEG and TIFF and lets other formats through untouched,
// while startPngOutput waits until the picture's size and metadata are known. Both return nothing
// on success, so a value means the file is skipped. writtenOutput comes last and takes the JPEG
// stream out of the shared struct.
std::optional<FileOutcome> openOutput(OutputInMaking& out, int outputFormat, const std::string& outputName,
                                      const Console& console) {
  if (outputFormat == FORMAT_JPEG) {
    if (out.file.create()) out.jpeg.reset(out.file.openStream("wb"));
    // The stream stays null whether create() or openStream() failed, so one test covers both.
    if (!out.jpeg) return console.skipFile("Can't open output file: " + outputName, outputName, systemReason(errno));
  } else if (outputFormat == FORMAT_TIFF) {
    if (!out.file.create() || !out.tiff.open(out.file.descriptor(), outputName.c_str(), out.tiffMessages))
      return console.skipFile("Can't open output file: " + outputName, outputName, systemReason(errno));
    // Reached only when the TIFF writer has opened on this descriptor; a failed open returns
    // before out.file gives it up.
    out.file.releaseDescriptor();
  }
  return std::nullopt;
}

std::optional<FileOutcome> startPngOutput(OutputInMaking& out, std::uint32_t width, std::uint32_t height,
                                          bool sixteen, bool inputHadProfile, std::vector<std::uint8_t> exif,
                                          const FileJob& job, const PipelineSettings& settings,
                                          const Console& console) {
  PngOutputDescription description;
  description.width = width;
  description.height = height;
  description.bitDepth = sixteen ? 16 : 8;
  description.level = settings.pngLevel;
  description.filters = settings.pngFilters;
  description.iccProfile = pngOutputProfile(inputHadProfile, settings);
  description.carried.exif = std::move(exif);
  if (const std::string fault = out.png.start(out.file, description, settings.workers); !fault.empty())
    return console.skipFile("Can't open output file: " + job.outputName, job.outputName, fault);
  return std::nullopt;
}

std::unique_ptr<WrittenOutput> writtenOutput(OutputInMaking& out, int outputFormat, JpegEncoder& encoder,
                                             bool bmpWritten) {
  if (outputFormat == FORMAT_JPEG)
    return std::make_unique<WrittenJpeg>(encoder, std::move(out.jpeg), out.file, out.encoderText);
  if (outputFormat == FORMAT_TIFF) return std::make_unique<WrittenTiff>(out.tiff, out.file, out.rowsFailed, out.tiffText);
  if (outputFormat == FORMAT_PNG) return std::make_unique<WrittenPng>(out.png, out.file, out.pngFault);
  if (out.bmp) return std::make_unique<WrittenBmp>(*out.bmp);
  // With no band sink to ask, bmpWritten alone tells how the output went.
  return std::make_unique<WrittenInPlace>(bmpWritten);
}
