// SPDX-License-Identifier: Apache-2.0
#include "converter_location.h"

#include "path_utils.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Finds the converter by trying places in a fixed order and stopping at the first that fits. Each
// candidate goes through tryPlace, which records it before testing it, so the search also lists
// where it looked when nothing is found.
const QString kProgramName = QStringLiteral("tinctora");

// Folders usually carry the execute permission too, hence the isFile() test.
bool isProgram(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

}  // namespace

ConverterSearch findConverter(const QString& configured, const QString& programFolder, const QString& pathVariable)
{
    ConverterSearch search;
    auto tryPlace = [&search](const QString& candidate, bool anyEntry) {
        search.lookedAt.append(candidate);
        if (anyEntry ? fileExists(candidate) : isProgram(candidate)) {
            search.found = candidate;
            return true;
        }
        return false;
    };

    // What the user chose is kept as the Preferences show it.
    if (!configured.isEmpty() && tryPlace(configured, true))
        return search;
    const QString beside = withTrailingSlash(programFolder) + kProgramName;
    // With programFolder /b/gui this becomes /b/converter/tinctora.
    const QString buildTree = QDir::cleanPath(programFolder + QStringLiteral("/../converter/") + kProgramName);
    // A candidate equal to the configured path has just been tried and would be listed twice.
    for (const QString& candidate : {beside, buildTree})
        if (candidate != configured && tryPlace(candidate, false))
            return search;
    for (const QString& folder : pathVariable.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Relative entries would depend on the folder the front end was started in.
        if (QDir::isRelativePath(folder))
            continue;
        if (tryPlace(withTrailingSlash(folder) + kProgramName, false))
            return search;
    }
    return search;
}
