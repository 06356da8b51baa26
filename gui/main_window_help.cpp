// SPDX-License-Identifier: Apache-2.0
// Help menu: the short guide and the About box.
#include "main_window.h"

#include "documentation_place.h"
#include "message_boxes.h"
#include "ini_file.h"
#include "text_utils.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#ifndef TINCTORA_GUI_VERSION
// Used only when the build defines no version of its own. Whatever replaces it must be a quoted
// string literal, since aboutText() hands it to QStringLiteral, which does not accept a variable.
#define TINCTORA_GUI_VERSION "1.4.0"
#endif

namespace {

// Shared by the guide and the About box, so that both name the same manual pages.
const QString kManuals = QStringLiteral("man tinctora-gui and man tinctora");

#ifndef TINCTORA_SOURCE_DIR
// As with the version, a build that sets this must pass it with its quotes, as a string literal.
#define TINCTORA_SOURCE_DIR ""
#endif

// Worked out afresh at each call, nothing is kept: a box calls it once for the sentence in its
// text and once more for its link.
DocumentationPlace documentation()
{
    return documentationPlace(applicationFolder(), QStringLiteral(TINCTORA_SOURCE_DIR));
}

// Gives one link, labelled with the folder and leading to the url, or an empty list when the place
// has no url.
QList<MessageLink> documentationLinks(const DocumentationPlace& place)
{
    if (place.url.isEmpty())
        return {};
    return {{place.folder, place.url}};
}

}  // namespace

QString MainWindow::helpText()
{
    // Each element is one line of the guide, so the commas decide the breaks: pieces joined with +
    // stay on one line, as the three of step 3 do, and an empty QString() leaves a blank line.
    const QStringList lines = {
        QStringLiteral("This program is a ") + addQuotes(QStringLiteral("front-end")) +
            QStringLiteral(" for Tinctora, image color-space correction software. "),
        QStringLiteral("By default, this program is configured to correct the colors in images created with the Minolta "),
        QStringLiteral("DiMage 5 and 7 digital cameras, although the software can be configured to work with any "),
        QStringLiteral("colorspaces using custom command line arguments."),
        QString(),
        QStringLiteral("To use this software, follow these steps:"),
        QString(),
        QStringLiteral("Step 1. Load one or more images that you want to correct."),
        QStringLiteral("Step 2. Choose any color saturation or brightness adjustments (default = no adjustments)"),
        QStringLiteral("Step 3. Click the ") + addQuotes(QStringLiteral("Start")) +
            QStringLiteral(" button to correct the images"),
        QString(),
        QStringLiteral("Note: Corrected images are saved (with a different name) in the same directory as the originals."),
        QStringLiteral("By default, the corrected images are named ") + addQuotes(QStringLiteral("XXX_fixed.jpg")) +
            QStringLiteral(", where ") + addQuotes(QStringLiteral("XXX")) + QStringLiteral(" is "),
        QStringLiteral("the name of the original image."),
        QString(),
        QStringLiteral("The preview shows the selected image as it will be saved; ") + addQuotes(QStringLiteral("Before")) +
            QStringLiteral(" and ") + addQuotes(QStringLiteral("Split")) +
            QStringLiteral(" compare it with the original, ") + addQuotes(QStringLiteral("100%")) +
            QStringLiteral(" shows every pixel."),
        QString(),
        QStringLiteral("For more detailed help, consult ") + kManuals + QStringLiteral(", or ") + documentation().sentence,
    };
    // The breaks go between the elements only, so the text does not end in one.
    return lines.join(u'\n');
}

// Three lines: name with version (such as "Tinctora  1.4.0" with the fallback above), licence,
// then manuals and documentation.
QString MainWindow::aboutText()
{
    return QStringLiteral("Tinctora  ") + QStringLiteral(TINCTORA_GUI_VERSION) + u'\n' +
           QStringLiteral("Copyright (c) The Tinctora authors; licensed under the Apache License 2.0") + u'\n' +
           QStringLiteral("Manuals: ") + kManuals + QStringLiteral("; ") + documentation().sentence;
}

void MainWindow::showHelp()
{
    showMessageBox(this, QMessageBox::Information, QStringLiteral("Help"), helpText(),
                   QMessageBox::Ok, documentationLinks(documentation()));
}

void MainWindow::showAbout()
{
    showMessageBox(this, QMessageBox::Information, QStringLiteral("About Tinctora GUI"), aboutText(),
                   QMessageBox::Ok, documentationLinks(documentation()));
}
