/*
 * Quotes text, cuts it at a NUL and expands a file dialog's result into full paths, reporting
 * memory exhaustion in a message box instead of letting the exception out.
 */
#include "Utilities.h"

#include "MessageBoxes.h"
#include "cProcessRunner.h"
#include "cdlUtils.h"

#include <cerrno>
#include <new>

QString addQuotes(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString trimAtNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    // A NUL at index 0 gives an empty text.
    return nul < 0 ? text : text.left(nul);
}

QStringList splitFilenames(const QString& dialogResult)
{
    try {
        if (!dialogResult.contains(QChar(u'\0')))
            return {dialogResult};

        // The folder comes first, then each selected name; every part ends in NUL.
        const QString terminated = dialogResult + QChar(u'\0');
        // At least one NUL was found and one more added, so there are three parts or more:
        // "/pics", "a.jpg", "b.jpg" and the empty tail become "/pics/a.jpg" and "/pics/b.jpg".
        QStringList parts = terminated.split(QChar(u'\0'));
        parts.removeLast();  // the empty text after the final NUL
        const QString folder = addBackslash(parts.takeFirst());

        QStringList paths;
        paths.reserve(parts.size());
        for (const QString& name : parts)
            paths.append(folder + name);
        return paths;
    } catch (const std::bad_alloc&) {
        showMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Error%1").arg(ENOMEM),
                       cProcessRunner::GetWin32ErrorDescription(ENOMEM)
                           + QStringLiteral("\nAn Error occurred splitting filenames"));
        // One empty element, so that callers can still take the first path.
        return {QString()};
    }
}
