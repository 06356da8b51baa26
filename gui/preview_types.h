// SPDX-License-Identifier: Apache-2.0
// What the front end's preview asks for and gets back. The preview converts
// in-process with the converter's own colour engine and image sources, off the
// GUI thread; the newest request wins and stale results are dropped.
#pragma once

#include <QImage>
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

struct PreviewResult {
    quint64 generation = 0;
    QString imagePath;
    QImage original;   // the decoded picture before conversion (RGB888)
    QImage converted;  // the same pixels as tinctora would write them (RGB888)
    QPoint convertedOrigin;  // where `converted` lies in `original` (a part of it at 100%)
    QSize fullSize;    // the picture's own size, for the zoom caption
    bool scaled = false;  // made from a reduced decode (fit view)
    QString message;   // when not empty: shown in place of a picture (unreadable file, unusable colour space...)
    QString notice;    // one line shown with the picture: what is wrong with it (a damaged file's black parts)
};

Q_DECLARE_METATYPE(PreviewRequest)
Q_DECLARE_METATYPE(PreviewResult)
