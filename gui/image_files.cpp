// SPDX-License-Identifier: Apache-2.0
#include "image_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include "file_names.h"

namespace {

// The same file however it was named: links and "." or ".." resolved.
QString identityOf(const QString& path)
{
    const QFileInfo info(path);
    // canonicalFilePath() gives an empty text for a path that does not exist. The absolute path
    // stands in then, so a listed picture deleted since still has an identity of its own instead
    // of sharing "" with every other missing file.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The converter decides by the whole path it is given (".tif" anywhere in
// it), so the list asks the converter's own rule.
bool readAsTiff(const QString& path)
{
    return hasTiffName(QFile::encodeName(path).toStdString());
}

QString displayName(const QString& path)
{
    // fileName() is empty for a path that ends in a slash, such as "/", so the whole path is shown
    // instead.
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

}  // namespace

PictureKind pictureKindOf(const QByteArray& head)
{
    if (head.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return PictureKind::Jpeg;
    // The lengths are passed because these signatures hold a NUL byte: without the count, "II*\0"
    // would end at the NUL and three bytes would be enough to match. A head shorter than a
    // signature does not match it.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4)))
        return PictureKind::Tiff;
    if (head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return PictureKind::Png;
    return PictureKind::None;
}

// The tests run from existence to content, and the first that fails gives the reason;
// admitPictures shows that text in brackets after the name.
QString whyNotConvertible(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("not found");
    if (!info.isFile())
        return QStringLiteral("not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    // Eight bytes cover the longest signature, that of PNG. A shorter or empty file gives fewer
    // bytes and is judged by those.
    const PictureKind kind = pictureKindOf(file.read(8));
    if (kind == PictureKind::None)
        return QStringLiteral("not a JPEG, TIFF or PNG picture");
    // The converter knows a PNG by its content, whatever its name.
    if (kind == PictureKind::Png)
        return QString();
    const bool tiffName = readAsTiff(path);
    if (kind == PictureKind::Tiff && !tiffName)
        return QStringLiteral("a TIFF picture whose name lacks .tif");
    if (kind == PictureKind::Jpeg && tiffName)
        return QStringLiteral("a JPEG picture named .tif");
    return QString();
}

PictureAdmission admitPictures(const QStringList& paths, const QStringList& listed)
{
    PictureAdmission admission;
    QSet<QString> known;
    for (const QString& path : listed)
        known.insert(identityOf(path));
    auto admit = [&](const QString& path) {
        // The path is listed as it was named, made absolute but with links kept; only the
        // comparison uses the resolved identity. Of two links to one picture, the first given is
        // the one listed.
        const QString absolute = QFileInfo(path).absoluteFilePath();
        const QString identity = identityOf(absolute);
        if (known.contains(identity))
            return;
        known.insert(identity);
        admission.added.append(absolute);
    };

    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        // Folders are handled before whyNotConvertible is asked, since it would turn each of them
        // away as "not a file".
        if (info.isDir()) {
            const QDir folder(path);
            if (!folder.isReadable()) {
                // cleanPath drops a trailing slash, so "/home/u/photos/" is reported as "photos"
                // and not by its whole path.
                admission.leftOut.append(displayName(QDir::cleanPath(path)) + QStringLiteral(" (cannot be read)"));
                continue;
            }
            int pictures = 0;
            for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
                if (whyNotConvertible(entry.filePath()).isEmpty()) {
                    admit(entry.filePath());
                    // Counted even when admit passes over a duplicate, so a folder whose pictures
                    // are all listed already is not reported as having none.
                    ++pictures;
                }
            }
            if (pictures == 0)
                admission.leftOut.append(displayName(QDir::cleanPath(path)) + QStringLiteral(" (no pictures in it)"));
            continue;
        }
        const QString why = whyNotConvertible(path);
        if (why.isEmpty())
            admit(path);
        else
            admission.leftOut.append(displayName(path) + QStringLiteral(" (") + why + QStringLiteral(")"));
    }
    return admission;
}

QString leftOutLine(const QStringList& leftOut)
{
    if (leftOut.isEmpty())
        return QString();
    return QStringLiteral("Not added: ") + leftOut.join(QStringLiteral(", "));
}
