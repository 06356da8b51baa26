// SPDX-License-Identifier: Apache-2.0
// Pictures made in code for the preview tests (through the fixtures library),
// the converter run on a copy, and its BMP read back.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTransform>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <tiffio.h>

#include "picture_writers.h"

namespace preview_test {

// Photo-like content: smooth gradients, an edge and fine texture, so that
// subsampling and upsampling have something to do.
inline void photoPixel(int x, int y, int width, int height, unsigned char* rgb)
{
    const unsigned noise = (unsigned(x) * 2654435761u) ^ (unsigned(y) * 40503u);
    const double fx = double(x) / width, fy = double(y) / height;
    const int texture = int(noise >> 27) - 16;
    const int edge = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) < width * width / 25 ? 90 : 0;
    const int values[3] = {int(220 * fx) + 20 + texture, int(180 * fy) + 30 + edge - texture / 2,
                           int(120 + 100 * std::sin(6 * fx + 3 * fy)) + texture};
    for (int c = 0; c < 3; ++c)
        rgb[c] = (unsigned char)(values[c] < 0 ? 0 : values[c] > 255 ? 255 : values[c]);
}

// The rows of photoPixel's picture.
inline RowPainter photoRows(int width, int height)
{
    return [width, height](std::uint32_t y, unsigned char* row) {
        for (int x = 0; x < width; ++x)
            photoPixel(x, int(y), width, height, &row[3 * size_t(x)]);
    };
}

// A JPEG with luminance sampling h x v (2x2 is 4:2:0, 1x1 is 4:4:4).
inline bool writeJpeg(const QString& path, int width, int height, int h, int v, int quality = 90)
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    JpegWriting writing;
    writing.quality = quality;
    writing.lumaH = h;
    writing.lumaV = v;
    ::writeJpeg(out, std::uint32_t(width), std::uint32_t(height), photoRows(width, height), writing);
    return std::fclose(out) == 0;
}

// An 8-bit RGB TIFF, LZW-compressed in strips of 16 rows (read through
// libtiff's RGBA reader, not as plain rows).
inline bool writeTiff(const QString& path, int width, int height)
{
    return writeRgbTiff(QFile::encodeName(path).constData(), std::uint32_t(width), std::uint32_t(height),
                        photoRows(width, height), {16, COMPRESSION_LZW, 0});
}

// Runs the converter; its exit status (-2 when it did not run).
inline int runTinctora(const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(TINCTORA_EXE), arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -2;
    return process.exitCode();
}

// A 24-bit bottom-up BMP as an RGB888 image; null when it is not one.
inline QImage readBmp(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M')
        return {};
    const auto u32 = [&](int at) {
        return std::uint32_t(std::uint8_t(data[at])) | std::uint32_t(std::uint8_t(data[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(data[at + 2])) << 16 | std::uint32_t(std::uint8_t(data[at + 3])) << 24;
    };
    const std::uint32_t offset = u32(10);
    const std::int32_t width = std::int32_t(u32(18)), height = std::int32_t(u32(22));
    const int bits = std::uint8_t(data[28]) | std::uint8_t(data[29]) << 8;
    if (bits != 24 || width <= 0 || height <= 0)
        return {};
    const qsizetype rowBytes = (3 * qsizetype(width) + 3) / 4 * 4;
    if (data.size() < qsizetype(offset) + rowBytes * height)
        return {};
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        const char* in = data.constData() + offset + rowBytes * (height - 1 - y);
        uchar* out = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            out[3 * x] = uchar(in[3 * x + 2]);
            out[3 * x + 1] = uchar(in[3 * x + 1]);
            out[3 * x + 2] = uchar(in[3 * x]);
        }
    }
    return image;
}

// The first differing pixel of two RGB888 images, or an empty text.
inline QString firstDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("sizes %1x%2 and %3x%4").arg(a.width()).arg(a.height()).arg(b.width()).arg(b.height());
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int x = 0; x < 3 * a.width(); ++x)
            if (p[x] != q[x])
                return QStringLiteral("pixel %1,%2 channel %3: %4 and %5").arg(x / 3).arg(y).arg(x % 3).arg(p[x]).arg(q[x]);
    }
    return {};
}

// An Exif APP1 block (little-endian) whose IFD0 holds one Orientation tag.
inline std::vector<unsigned char> exifOrientationBlock(int orientation)
{
    return {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,  // header, IFD0 at 8
            1, 0,                                                    // one entry
            0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(orientation), 0, 0, 0,  // Orientation, SHORT, 1
            0, 0, 0, 0};                                             // no IFD1
}

// Four flat quarters, none the mirror of another: red top left, green top
// right, blue bottom left, white bottom right. Flat areas a multiple of 16
// pixels across keep a JPEG's colours near these.
inline RowPainter quarterRows(int width, int height)
{
    return [width, height](std::uint32_t y, unsigned char* row) {
        for (int x = 0; x < width; ++x) {
            static const unsigned char quarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            const int quarter = (x >= width / 2 ? 1 : 0) + (int(y) >= height / 2 ? 2 : 0);
            std::copy(quarters[quarter], quarters[quarter] + 3, row + 3 * size_t(x));
        }
    };
}

// A JPEG of quarterRows whose Exif says `orientation`.
inline bool writeOrientedJpeg(const QString& path, int width, int height, int orientation)
{
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    JpegWriting writing;
    writing.quality = 95;
    writing.lumaH = 1;
    writing.lumaV = 1;
    writing.jfifHeader = false;
    writing.markers.push_back({0xE1, exifOrientationBlock(orientation)});
    ::writeJpeg(out, std::uint32_t(width), std::uint32_t(height), quarterRows(width, height), writing);
    return std::fclose(out) == 0;
}

// A JPEG of quarterRows whose Exif says `orientation` (8 unless told) and
// holds a 16 x 8 thumbnail of flat grey, unlike the picture.
inline bool writeJpegWithExifThumbnail(const QString& path, int width, int height, int orientation = 8)
{
    std::vector<unsigned char> thumbnail = jpegBytes(
        16, 8, [](std::uint32_t, unsigned char* row) { std::fill(row, row + 48, 128); }, JpegWriting{});
    std::vector<unsigned char> exif = exifOrientationBlock(orientation);
    // IFD1 follows IFD0 (TIFF offset 26, the block's byte 32) with the
    // thumbnail's offset and length; the thumbnail follows IFD1.
    exif[28] = 26;  // IFD0's next-directory field
    const std::size_t ifd1 = exif.size();
    const std::vector<unsigned char> entries{2, 0, 0x01, 0x02, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                             0x02, 0x02, 4, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    exif.insert(exif.end(), entries.begin(), entries.end());
    const std::size_t offset = exif.size() - 6;  // from the TIFF header
    exif[ifd1 + 2 + 8] = std::uint8_t(offset);   // JPEGInterchangeFormat
    exif[ifd1 + 2 + 12 + 8] = std::uint8_t(thumbnail.size());
    exif[ifd1 + 2 + 12 + 9] = std::uint8_t(thumbnail.size() >> 8);
    exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
    FILE* out = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!out)
        return false;
    JpegWriting writing;
    writing.jfifHeader = false;
    writing.markers.push_back({0xE1, exif});
    ::writeJpeg(out, std::uint32_t(width), std::uint32_t(height), quarterRows(width, height), writing);
    return std::fclose(out) == 0;
}

// `image` turned as a viewer shows a picture with this Exif orientation
// (Qt's own turns, not the preview's).
inline QImage orientedAsViewer(const QImage& image, int orientation)
{
    QImage turned;
    switch (orientation) {
    case 2: turned = image.mirrored(true, false); break;
    case 3: turned = image.transformed(QTransform().rotate(180)); break;
    case 4: turned = image.mirrored(false, true); break;
    case 5: turned = image.transformed(QTransform().rotate(90)).mirrored(true, false); break;
    case 6: turned = image.transformed(QTransform().rotate(90)); break;
    case 7: turned = image.transformed(QTransform().rotate(90)).mirrored(false, true); break;
    case 8: turned = image.transformed(QTransform().rotate(270)); break;
    default: turned = image; break;
    }
    return turned.convertToFormat(QImage::Format_RGB888);
}

}  // namespace preview_test
