// SPDX-License-Identifier: Apache-2.0
// Folder-path helpers shared by the dialogs, the settings and the main window.
#pragma once

#include <QString>

// The folder path ending in exactly one '/': one is appended unless the path
// already ends in one; an empty path becomes "/".
QString withTrailingSlash(const QString& folder);

// True when the file system has at least one entry matching path: a file, a
// folder or any other entry. '*' and '?' are wildcards (they also match a
// leading dot); every other character is literal. An empty path gives false.
bool fileExists(const QString& path);
