/*
 * Supplies the separator that lets splitFilenames join folder and name directly.
 */
#include "cdlUtils.h"

QString addBackslash(const QString& folder)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder;
    return folder + QLatin1Char('/');
}
