// Text helpers for paths and command-line pieces.
#pragma once

#include <QString>
#include <QStringList>

// The text between two double quotes; quotes inside are not escaped.
QString addQuotes(const QString& text);

// The text up to its first NUL character, or the whole text when it has none.
QString trimAtNull(const QString& text);

// Turns an open-file dialog's result into full paths: either one full path, or
// the folder followed by the selected names, all separated by NUL characters.
// Never empty: on failure an error box is shown and one empty element returned.
QStringList splitFilenames(const QString& dialogResult);
