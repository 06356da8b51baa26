// SPDX-License-Identifier: Apache-2.0
#include "exif_thumbnail.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "exif_structure.h"
#include "jpeg_markers.h"

namespace {

// Runs the JPEG thumbnail inside an Exif block through the caller's row converter and puts it
// back. The thumbnail is located through IFD1, decoded to RGB, converted row by row, encoded with
// much the same coding and written over the old one, after which its length field is updated.
// Failures travel back as a text, and the caller then gets the block as it came. Offsets count
// from the start of the TIFF structure, so the size of the Exif header is added wherever the whole
// block is indexed.
constexpr std::uint16_t kTagJpegOffset = 0x0201;  // JPEGInterchangeFormat
constexpr std::uint16_t kTagJpegLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr std::uint16_t kTypeLong = 4;
// A thumbnail is small; more than this is no thumbnail to trust (and could
// cost a great deal of memory from a few bytes of data).
constexpr std::uint64_t kMaxThumbnailPixels = 1u << 20;

// Half open: end is the first byte after the range, so {0, 8} and {8, 38} touch without
// overlapping.
struct Range {
  std::uint64_t begin, end;
  bool overlaps(const Range& other) const { return begin < other.end && other.begin < end; }
};

// Filled by locateThumbnail, and complete only when that returns an empty text; an error can leave
// some of the fields set.
struct ThumbnailPlace {
  std::uint64_t offset = 0;       // within the TIFF structure
  std::uint64_t length = 0;
  std::uint64_t lengthField = 0;  // where the length's value is written
  bool bigEndian = false;
};

// Finds the thumbnail, checking every offset against the block; an empty
// text on success, else why not.
std::string locateThumbnail(std::span<const std::uint8_t> tiff, ThumbnailPlace& place) {
  // The byte order, the number 42 and the offset of IFD0 take 8 bytes, all read before any other
  // check.
  if (tiff.size() < 8) return "the Exif block is too short";
  bool bigEndian;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else {
    return "the Exif block has an unknown byte order";
  }
  const ExifTiffReader tr(tiff, bigEndian);
  if (tr.u16(2) != 42) return "the Exif block is not a TIFF structure";

  // An IFD: a count, 12-byte entries, the next IFD's offset; all inside.
  auto directory = [&](std::uint64_t at, Range& range) {
    // An offset below 8 would place the directory inside the TIFF header. The count must lie
    // within the block before it can be read.
    if (at < 8 || at + 2 > tr.size()) return false;
    // With 2 entries at offset 8 the end is 8 + 2 + 24 + 4 = 38. The sum is taken in 64 bits, so
    // it cannot wrap.
    range = {at, at + 2 + 12ull * tr.u16(at) + 4};
    return range.end <= tr.size();
  };
  Range ifd0, ifd1;
  if (!directory(tr.u32(4), ifd0)) return "IFD0 lies outside the Exif block";
  // The range includes the next-IFD offset as its last 4 bytes; IFD0's points to IFD1, and 0 means
  // there is none.
  const std::uint32_t ifd1Offset = tr.u32(ifd0.end - 4);
  if (ifd1Offset == 0) return "the Exif block has no thumbnail";
  if (!directory(ifd1Offset, ifd1)) return "IFD1 lies outside the Exif block";

  bool haveOffset = false, haveLength = false;
  // Stops at the next-IFD offset: after the last entry, entry is end - 4, so entry + 4 equals end
  // and the loop is over.
  for (std::uint64_t entry = ifd1.begin + 2; entry + 4 < ifd1.end; entry += 12) {
    const std::uint16_t tag = tr.u16(entry);
    if (tag != kTagJpegOffset && tag != kTagJpegLength) continue;
    // A single LONG fills the 4-byte value field itself. That is why the value can be read at
    // entry + 8, and the new length later written to the same place.
    if (tr.u16(entry + 2) != kTypeLong || tr.u32(entry + 4) != 1) return "the thumbnail's tags are not single LONGs";
    if (tag == kTagJpegOffset) {
      place.offset = tr.u32(entry + 8);
      haveOffset = true;
    } else {
      place.length = tr.u32(entry + 8);
      place.lengthField = entry + 8;
      haveLength = true;
    }
  }
  if (!haveOffset || !haveLength) return "the Exif block has no JPEG thumbnail";
  const Range thumbnail = {place.offset, place.offset + place.length};
  // This has to come before the signature test below, which indexes tiff at the thumbnail's
  // offset.
  if (thumbnail.end > tr.size()) return "the thumbnail lies outside the Exif block";
  if (place.length < 4 || tiff[place.offset] != 0xFF || tiff[place.offset + 1] != 0xD8) {
    return "the thumbnail is not a JPEG";
  }
  // Writing the new thumbnail would otherwise overwrite the header or the directories that lead to
  // it.
  if (thumbnail.overlaps({0, 8}) || thumbnail.overlaps(ifd0) || thumbnail.overlaps(ifd1)) {
    return "the thumbnail overlaps the Exif directories";
  }
  place.bigEndian = bigEndian;
  return {};
}

// pub has to stay the first member: libjpeg knows only the address of pub, and jumpOnError casts
// it back to the Trap around it.
struct Trap {
  jpeg_error_mgr pub;
  std::jmp_buf recovery;
};
// libjpeg requires that error_exit does not return; its default one ends the process.
[[noreturn]] void jumpOnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<Trap*>(cinfo->err)->recovery, 1); }
void keepQuiet(j_common_ptr) {}  // warnings are counted, not printed

// What the new thumbnail keeps of the old one's coding.
struct Coding {
  bool copyTables = false;  // a YCbCr thumbnail: its tables and sampling are kept
  bool tablePresent[NUM_QUANT_TBLS] = {};
  unsigned int table[NUM_QUANT_TBLS][DCTSIZE2] = {};
  int hSampling[3] = {}, vSampling[3] = {}, tableNumber[3] = {};
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// libjpeg's work happens in these two functions. No object with a destructor
// is created in them, so the error exit's jump skips none.
const char* decodeThumbnail(std::span<const std::uint8_t> jpeg, Picture& picture, Coding& coding) {
  jpeg_decompress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = jumpOnError;
  trap.pub.output_message = keepQuiet;
  // Set before the libjpeg calls that can fail. Any fatal error in them comes back here with a
  // nonzero value, and the decoder's memory is released.
  if (setjmp(trap.recovery)) {
    jpeg_destroy_decompress(&cinfo);
    return "the thumbnail cannot be decoded";
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  const J_COLOR_SPACE space = cinfo.jpeg_color_space;
  const bool colours = (space == JCS_YCbCr || space == JCS_RGB) && cinfo.num_components == 3;
  const bool gray = space == JCS_GRAYSCALE && cinfo.num_components == 1;
  // Decided from the header alone, before any pixel memory is reserved. The product is taken in 64
  // bits; 1024 x 1024 is exactly the limit and still passes.
  if ((!colours && !gray) || cinfo.data_precision != 8 ||
      static_cast<std::uint64_t>(cinfo.image_width) * cinfo.image_height > kMaxThumbnailPixels) {
    jpeg_destroy_decompress(&cinfo);
    return "the thumbnail is not an 8-bit colour or grey JPEG of thumbnail size";
  }
  coding.copyTables = space == JCS_YCbCr;
  // The tables are copied because cinfo owns them and releases them when it is destroyed.
  for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
    coding.tablePresent[t] = cinfo.quant_tbl_ptrs[t] != nullptr;
    for (int k = 0; coding.tablePresent[t] && k < DCTSIZE2; ++k) {
      coding.table[t][k] = cinfo.quant_tbl_ptrs[t]->quantval[k];
    }
  }
  for (int c = 0; c < 3 && coding.copyTables; ++c) {
    coding.hSampling[c] = cinfo.comp_info[c].h_samp_factor;
    coding.vSampling[c] = cinfo.comp_info[c].v_samp_factor;
    coding.tableNumber[c] = cinfo.comp_info[c].quant_tbl_no;
    // The number comes from the file, so it is checked before it is used as an index. The encoder
    // will also need the table to exist.
    if (coding.tableNumber[c] < 0 || coding.tableNumber[c] >= NUM_QUANT_TBLS ||
        !coding.tablePresent[coding.tableNumber[c]]) {
      jpeg_destroy_decompress(&cinfo);
      return "the thumbnail names a quantisation table it lacks";
    }
  }
  // Has to be set after the header is read and before decompression starts. A grey thumbnail is
  // expanded to equal R, G and B, so the converter sees one layout.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  picture.width = static_cast<int>(cinfo.output_width);
  picture.height = static_cast<int>(cinfo.output_height);
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  // jpeg_read_scanlines advances output_scanline, which ends the loop and gives each row its
  // place.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = picture.rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * picture.width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  // libjpeg only warns about truncated or corrupt data and fills in the rest, so a warning counts
  // as failure here. The count is taken after finishing, which can still add to it.
  const bool damaged = trap.pub.num_warnings != 0;
  jpeg_destroy_decompress(&cinfo);
  return damaged ? "the thumbnail is damaged" : nullptr;
}

// Starts from a null *out: jpeg_mem_dest then allocates the buffer, and the caller has to release
// it with free, not delete.
const char* encodeThumbnail(const Picture& picture, const Coding& coding, unsigned char** out,
                            unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  Trap trap;
  cinfo.err = jpeg_std_error(&trap.pub);
  trap.pub.error_exit = jumpOnError;
  trap.pub.output_message = keepQuiet;
  if (setjmp(trap.recovery)) {
    jpeg_destroy_compress(&cinfo);
    return "the thumbnail cannot be encoded";
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space set first, and has to precede the settings below, which it would
  // overwrite. For RGB input it chooses YCbCr as the stored form.
  jpeg_set_defaults(&cinfo);
  if (coding.copyTables) {
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
      // A scale of 100 percent keeps the table's values; TRUE limits them to 255, as baseline JPEG
      // requires.
      if (coding.tablePresent[t]) jpeg_add_quant_table(&cinfo, t, coding.table[t], 100, TRUE);
    }
    for (int c = 0; c < 3; ++c) {
      cinfo.comp_info[c].h_samp_factor = coding.hSampling[c];
      cinfo.comp_info[c].v_samp_factor = coding.vSampling[c];
      cinfo.comp_info[c].quant_tbl_no = coding.tableNumber[c];
    }
  } else {
    // Grey and RGB thumbnails come here: their tables and sampling do not suit the three YCbCr
    // components now written.
    jpeg_set_quality(&cinfo, 90, TRUE);
  }
  // Huffman tables fitted to this picture make the file smaller, which helps it fit in the old
  // one's place.
  cinfo.optimize_coding = TRUE;
  cinfo.write_JFIF_header = FALSE;
  cinfo.write_Adobe_marker = FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast is needed because libjpeg's row type is not const; the compressor only reads the
    // samples.
    JSAMPROW row =
        const_cast<JSAMPROW>(picture.rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * picture.width * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return nullptr;
}

// The converted thumbnail as a JPEG, or an empty vector and the reason.
std::vector<std::uint8_t> convertedThumbnail(std::span<const std::uint8_t> jpeg, const RgbRowConverter& convert,
                                             std::string& reason) {
  Picture picture;
  Coding coding;
  if (const char* failure = decodeThumbnail(jpeg, picture, coding)) {
    reason = failure;
    return {};
  }
  const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3;
  // Converts in place, one row at a time; the rows lie end to end without padding.
  for (int y = 0; y < picture.height; ++y) convert(picture.rgb.data() + y * rowBytes, picture.width);

  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  std::vector<std::uint8_t> result;
  if (const char* failure = encodeThumbnail(picture, coding, &out, &outSize)) {
    reason = failure;
  } else {
    result.assign(out, out + outSize);
  }
  // Reached on success and failure alike; free accepts a null pointer if nothing was allocated.
  std::free(out);
  return result;
}

// Writes in the block's own byte order: 0x1234 becomes 00 00 12 34 when big-endian and 34 12 00 00
// otherwise.
void writeLength(std::uint8_t* at, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    at[i] = static_cast<std::uint8_t>(value >> shift);
  }
}

}  // namespace

ExifThumbnailResult convertExifThumbnail(std::span<const std::uint8_t> app1, const RgbRowConverter& convert) {
  ExifThumbnailResult result;
  // Copied first, so that every early return below hands back the block unchanged, with the reason
  // beside it.
  result.block.assign(app1.begin(), app1.end());
  if (app1.size() < sizeof kExifHeader || std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) {
    result.reason = "not an Exif block";
    return result;
  }
  const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExifHeader);
  ThumbnailPlace place;
  result.reason = locateThumbnail(tiff, place);
  if (!result.reason.empty()) return result;

  const std::vector<std::uint8_t> thumbnail =
      convertedThumbnail(tiff.subspan(place.offset, place.length), convert, result.reason);
  if (thumbnail.empty()) return result;

  const std::size_t start = sizeof kExifHeader + place.offset;
  // Only a thumbnail at the very end may change its size freely, since no bytes follow that would
  // have to move.
  const bool endsBlock = place.offset + place.length == tiff.size();
  std::vector<std::uint8_t> block(app1.begin(), app1.end());
  if (endsBlock) {
    if (start + thumbnail.size() > kJpegMarkerMaxData) {
      result.reason = "the converted thumbnail would not fit in one APP1 marker";
      return result;
    }
    block.resize(start);
    block.insert(block.end(), thumbnail.begin(), thumbnail.end());
  } else {
    // Data follows the thumbnail, and offsets elsewhere in the block may point to it, so nothing
    // may shift: the new one has to fit in the old space.
    if (thumbnail.size() > place.length) {
      result.reason = "the converted thumbnail is larger than its place in the Exif block";
      return result;
    }
    std::copy(thumbnail.begin(), thumbnail.end(), block.begin() + start);
    // Clears what is left of the old thumbnail: with 5000 bytes of space and 4200 new ones, the
    // last 800 become zero.
    std::fill(block.begin() + start + thumbnail.size(), block.begin() + start + place.length, 0);
  }
  writeLength(block.data() + sizeof kExifHeader + place.lengthField, static_cast<std::uint32_t>(thumbnail.size()),
              place.bigEndian);
  // The result is replaced only once the new block is complete, length field included.
  result.block = std::move(block);
  result.converted = true;
  result.reason.clear();
  return result;
}

// Returns a view into app1, not a copy, so it is valid only as long as the caller's bytes are. Any
// failure gives an empty span without a reason.
std::span<const std::uint8_t> exifThumbnailJpeg(std::span<const std::uint8_t> app1) {
  if (app1.size() < sizeof kExifHeader || std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) return {};
  const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExifHeader);
  ThumbnailPlace place;
  if (!locateThumbnail(tiff, place).empty()) return {};
  return tiff.subspan(place.offset, place.length);
}
