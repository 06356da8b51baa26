// SPDX-License-Identifier: Apache-2.0
// Where the user's documentation is: installed beside the program, or, in a
// program run from where it was built, in the source folder it came from.
#pragma once

#include <QString>
#include <QUrl>

struct DocumentationPlace {
    bool installed = false;
    QString folder;  // what the help names; empty when no folder is known
    QUrl url;        // what its link opens (the README where there is one); empty: no link
    // One sentence for the help and About boxes: the folder, or where the
    // documentation can be found when it is not installed.
    QString sentence;
};

// programFolder: the folder of the running program (<prefix>/bin when
// installed, whose documentation is <prefix>/share/doc/tinctora).
// sourceFolder: the source tree the program was built from, "" if unknown.
DocumentationPlace documentationPlace(const QString& programFolder, const QString& sourceFolder);
