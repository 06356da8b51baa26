// SPDX-License-Identifier: Apache-2.0
// Which files may join the image list: the pictures the converter can read,
// recognised by their first bytes, with folders opened to the pictures in
// them. Nothing here touches a widget.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

enum class PictureKind { None, Jpeg, Tiff, Png };

// The kind of picture whose file begins with head (at least its first four
// bytes): a JPEG starts with its start-of-image marker FF D8 FF, a TIFF with
// "II*\0" or "MM\0*".
PictureKind pictureKindOf(const QByteArray& head);

// Why the converter could not read the file at path, or "" when it can. The
// converter decodes a name containing ".tif" as TIFF and anything else as
// JPEG, so the content has to agree with the name.
QString whyNotConvertible(const QString& path);

struct PictureAdmission {
    QStringList added;    // absolute paths, in the order given (a folder's by name)
    QStringList leftOut;  // "name (why)" for each named file or folder not added
};

// The files of paths that may join a list already holding listed: named
// files that are readable pictures, and the readable pictures directly inside
// named folders (their subfolders are not searched). A file already listed,
// or given twice, by whatever path, is added once; it is not reported.
// Non-picture files inside a folder are passed over silently: a folder of
// photographs usually holds side files too.
PictureAdmission admitPictures(const QStringList& paths, const QStringList& listed);

// The output box's one line about the files left out, "" when none were.
QString leftOutLine(const QStringList& leftOut);
