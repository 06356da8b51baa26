// SPDX-License-Identifier: Apache-2.0
#include "colour_space_files.h"

#include <QFile>

#include <cstdint>
#include <span>

#include "icc_profile.h"
#include "tinctora.h"

// Supplies the file dialog's filter and a one-line description of a chosen colour-space file. The
// description is found by reading the content, testing it for an ICC profile and only then parsing
// it, so the file's extension plays no part.
QString colourSpaceFileFilter()
{
    return QStringLiteral("Color spaces (*.icc *.icm *.ICC *.ICM *.txt *.cfg);;ICC profiles (*.icc *.icm *.ICC *.ICM);;"
                          "Color Space config files (*.txt *.cfg);;All files (*)");
}

QString colourSpaceFileSummary(const QString& path)
{
    // Trimming serves only this test; the path is opened exactly as given.
    if (path.trimmed().isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The file cannot be read: %1").arg(file.errorString());
    // One byte more than a profile may have, so that a larger file shows as larger.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxIccProfileBytes) + 1);
    // The span only points into bytes, which must therefore outlive it.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                             static_cast<std::size_t>(bytes.size()));
    if (!looksLikeIccProfile(data))
        return QStringLiteral("A text parameter file");
    // readIccProfile() needs a space to fill, but only the reading's error and description are
    // used here.
    ColorSpace space;
    const IccReading reading = readIccProfile(space, data);
    if (!reading.error.empty())
        return QStringLiteral("An ICC profile that cannot be used: %1").arg(QString::fromStdString(reading.error));
    if (reading.description.empty())
        return QStringLiteral("An ICC profile without a description");
    return QStringLiteral("ICC profile \u201c%1\u201d").arg(QString::fromStdString(reading.description));
}
