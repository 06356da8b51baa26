// SPDX-License-Identifier: Apache-2.0
#include "documentation_place.h"

#include <QDir>
#include <QFileInfo>

// Chooses what the help links to and the sentence that goes with it. The installed folder is tried
// first, then the source tree; when neither is there, only the sentence is filled in and folder
// and url stay empty, so callers must allow for having no link.
DocumentationPlace documentationPlace(const QString& programFolder, const QString& sourceFolder)
{
    DocumentationPlace place;
    // For programFolder /usr/bin this gives /usr/share/doc/tinctora.
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/doc/tinctora"));
    auto linkTo = [&place](const QString& folder) {
        place.folder = folder;
        const QString readme = folder + QStringLiteral("/README.md");
        place.url = QUrl::fromLocalFile(QFileInfo::exists(readme) ? readme : folder);
    };
    if (QFileInfo(installed).isDir()) {
        place.installed = true;
        linkTo(installed);
        place.sentence = QStringLiteral("the documentation in ") + installed;
        return place;
    }
    // Not installed: a link that opens nothing would only puzzle, so the
    // help says where the documentation is instead.
    const QString source = sourceFolder.isEmpty() ? QString() : QDir::cleanPath(sourceFolder);
    // The README is required here, as a source path set at build time may no longer hold the tree.
    if (!source.isEmpty() && QFileInfo::exists(source + QStringLiteral("/README.md"))) {
        linkTo(source);
        place.sentence = QStringLiteral("the documentation, not installed here, in ") + source +
                         QStringLiteral(" (README.md and the docs folder)");
        return place;
    }
    place.sentence = QStringLiteral("the documentation, not installed here: README.md and the docs folder of "
                                    "Tinctora's source, installed in ") +
                     installed;
    return place;
}
