// SPDX-License-Identifier: Apache-2.0
// Step 1: the list of images for the next batch.
#include "main_window.h"
#include "main_window_layout.h"

#include "file_dialogs.h"
#include "busy_cursor.h"
#include "file_names.h"
#include "image_files.h"
#include "image_list.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QMimeData>
#include <QPushButton>

#include <algorithm>

void MainWindow::createFileFrame()
{
    fileFrame = makeFrame(QStringLiteral("fileFrame"), QStringLiteral("Step 1. Add Files"));

    imageList = new ImageList(fileFrame);
    imageList->onDrop = [this](const QMimeData* data) { addDroppedFiles(data); };
    imageList->setObjectName(QStringLiteral("imageList"));
    imageList->setToolTip(QStringLiteral("Drag/Drop files here"));

    auto* removeKey = new QAction(QStringLiteral("Remove Files"), imageList);
    removeKey->setObjectName(QStringLiteral("removeKeyAction"));
    removeKey->setShortcut(QKeySequence::Delete);
    removeKey->setShortcutContext(Qt::WidgetShortcut);
    imageList->addAction(removeKey);
    connect(removeKey, &QAction::triggered, this, &MainWindow::removeSelectedImages);

    addButton = new QPushButton(QStringLiteral("Add Files"), fileFrame);
    addButton->setObjectName(QStringLiteral("addButton"));
    addButton->setToolTip(QStringLiteral("Add image files to list"));
    connect(addButton, &QPushButton::clicked, this, &MainWindow::addImageFiles);
    removeButton = new QPushButton(QStringLiteral(" Remove Files"), fileFrame);
    removeButton->setObjectName(QStringLiteral("removeButton"));
    removeButton->setToolTip(QStringLiteral("Remove selected image files"));
    connect(removeButton, &QPushButton::clicked, this, &MainWindow::removeSelectedImages);

    // The list fills the frame above the buttons, which sit at the bottom
    // right, Add to the right of Remove, both as wide.
    const MainWindowSpacing spacing = mainWindowSpacing(*this);
    const int buttonWidth = std::max(addButton->sizeHint().width(), removeButton->sizeHint().width());
    addButton->setMinimumWidth(buttonWidth);
    removeButton->setMinimumWidth(buttonWidth);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(spacing.margin);
    buttons->addStretch(1);
    buttons->addWidget(removeButton);
    buttons->addWidget(addButton);
    auto* column = new QVBoxLayout(fileFrame);
    column->setContentsMargins(spacing.margin, spacing.margin, spacing.margin, spacing.margin);
    column->setSpacing(spacing.margin);
    column->addWidget(imageList, 1);
    column->addLayout(buttons);
}

int MainWindow::addPictures(const QStringList& paths)
{
    const PictureAdmission admission = admitPictures(paths, imagePaths());
    const int first = imageList->append(admission.added);
    const QString leftOut = leftOutLine(admission.leftOut);
    if (!leftOut.isEmpty())
        appendOutputLine(leftOut);
    return first;
}

QString MainWindow::entryStateText(EntryState state) { return ImageList::stateText(state); }

MainWindow::EntryState MainWindow::entryState(int row) const { return imageList->state(row); }

QStringList MainWindow::imagePaths() const { return imageList->paths(); }

QString MainWindow::firstImageFolder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

void MainWindow::addImageFiles()
{
    if (m_batchRunning)
        return;  // the running batch reads the list by position
    // Camera files often carry upper-case extensions; names match by case here.
    const QStringList chosen = getOpenFileNames(
        this, QStringLiteral("Open Image File(s)"), m_lastImageFolder.isEmpty() ? firstImageFolder() : m_lastImageFolder,
        QStringLiteral("Image Files (*.jpg *.jpeg *.tif* *.png *.JPG *.JPEG *.TIF* *.PNG)"));
    if (chosen.isEmpty())
        return;
    m_lastImageFolder = QFileInfo(chosen.first()).absolutePath();

    BusyCursor busyCursor;
    addPictures(chosen);
}

void MainWindow::addImagePaths(const QStringList& paths)
{
    const int first = addPictures(paths);
    if (first >= 0) {
        imageList->clearSelection();
        imageList->item(first)->setSelected(true);
    }
}

void MainWindow::removeSelectedImages()
{
    if (m_batchRunning)
        return;
    imageList->removeSelected();
}

void MainWindow::addDroppedFiles(const QMimeData* data)
{
    if (m_batchRunning)
        return;
    addPictures(ImageList::droppedPaths(data));
}

QString MainWindow::getFixedFilename(const QString& aFilename) const
{
    // A suffix of nothing but spaces is not passed on (see getArguments),
    // so the converter uses its own default.
    QString suffix = m_settings.OutputNameString;
    if (std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c == u' '; }))
        suffix = QStringLiteral("_fixed");
    // Where it replaces an extension, the suffix goes in without its
    // surrounding spaces; the rest of the name is the converter's own rule.
    if (aFilename.contains(u'.')) {
        qsizetype first = 0, last = suffix.size();
        while (first < last && suffix[first] == u' ')
            ++first;
        while (last > first && suffix[last - 1] == u' ')
            --last;
        suffix = suffix.mid(first, last - first);
    }
    // In the output folder when there is one, as the converter names it there.
    return QString::fromStdString(outputPathFor(aFilename.toStdString(), suffix.toStdString(),
                                                m_settings.OutputFileFormat, m_settings.OutputFolder.toStdString()));
}
