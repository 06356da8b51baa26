// Existence test with find-first semantics.
#pragma once

#include <QString>

class cFileChecker {
public:
    // True when the file system has at least one entry matching sSource:
    // a file, a folder or any other entry. '*' and '?' are wildcards (they
    // also match a leading dot); every other character is literal. An empty
    // path gives false.
    bool FileExists(const QString& sSource) const;
};
