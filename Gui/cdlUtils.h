// Folder-path helper shared by the dialogs and the settings store.
#pragma once

#include <QString>

// The folder path ending in exactly one '/': one is appended unless the path
// already ends in one; an empty path becomes "/".
QString addBackslash(const QString& folder);
