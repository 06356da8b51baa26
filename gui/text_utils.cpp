// SPDX-License-Identifier: Apache-2.0
#include "text_utils.h"


// Puts text between double quotes and cuts text off at its first NUL character.
QString addQuotes(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString trimAtNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}
