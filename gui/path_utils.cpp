// SPDX-License-Identifier: Apache-2.0
#include "path_utils.h"

#include <glob.h>
#include <sys/stat.h>

namespace {

// Only '*' and '?' act as wildcards; glob's other special characters are
// made literal so that names like "photo[1].jpg" are found as they stand.
QByteArray globPattern(const QByteArray& path)
{
    QByteArray pattern;
    pattern.reserve(path.size() * 2);
    for (char c : path) {
        if (c == '[' || c == ']' || c == '\\')
            pattern.append('\\');
        pattern.append(c);
    }
    return pattern;
}

}  // namespace

QString withTrailingSlash(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}

bool fileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = path.toLocal8Bit();
    if (native.contains('\0'))
        return false;

    struct stat info;
    if (::lstat(native.constData(), &info) == 0)
        return true;
    if (!native.contains('*') && !native.contains('?'))
        return false;

    glob_t matches{};
    const int result = ::glob(globPattern(native).constData(), GLOB_PERIOD | GLOB_NOSORT, nullptr, &matches);
    const bool found = result == 0 && matches.gl_pathc > 0;
    ::globfree(&matches);
    return found;
}
