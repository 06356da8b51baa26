// SPDX-License-Identifier: Apache-2.0
// What the front end's preview asks for and gets back. The preview converts
// in-process with the converter's own colour engine and image sources, off the
// GUI thread; the newest request wins and stale results are dropped.
#pragma once

#include <array>

#include <QImage>
#include <QtGlobal>
#include <QMetaType>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

struct PreviewRequest {
    quint64 generation = 0;         // rises with every request; results carry it back
    QString imagePath;              // the picture to show; empty clears the preview
    QStringList converterArguments; // the arguments a batch passes to tinctora, file name left out
    QSize viewSize;                 // fit view: the area to fill (device pixels)
    bool fullResolution = false;    // 100% view: every pixel of the picture
    QRect region;                   // 100% view: the part to convert, in the picture's pixels; empty: all of it
};

// How many pixels of the converted picture have each value, channel by
// channel, and how many are clipped: a channel at 0 (shadows) or at 255
// (highlights).
struct PreviewHistogram {
    std::array<quint32, 256> red{}, green{}, blue{};
    quint64 pixels = 0;
    quint64 shadowsClipped = 0;     // pixels with a channel at 0
    quint64 highlightsClipped = 0;  // pixels with a channel at 255
};

// The histogram of an RGB888 image.
PreviewHistogram histogramOf(const QImage& image);

struct PreviewResult {
    quint64 generation = 0;
    QString imagePath;
    QImage original;   // the decoded picture before conversion (RGB888)
    QImage converted;  // the same pixels as tinctora would write them (RGB888)
    QPoint convertedOrigin;  // where `converted` lies in `original` (a part of it at 100%)
    QSize fullSize;    // the picture's own size, for the zoom caption
    bool scaled = false;  // made from a reduced decode (fit view)
    bool draft = false;   // a quick look at a large picture; the sharp one follows
    bool fromExifThumbnail = false;  // that quick look is the file's Exif thumbnail; a 1/8 decode follows
    int orientation = 1;  // the Exif orientation the pictures are turned by (1: as stored)
    PreviewHistogram histogram;  // of `converted`
    QString message;   // when not empty: shown in place of a picture (unreadable file, unusable colour space...)
    QString notice;    // one line shown with the picture: what is wrong with it (a damaged file's black parts)
};

Q_DECLARE_METATYPE(PreviewRequest)
Q_DECLARE_METATYPE(PreviewResult)
