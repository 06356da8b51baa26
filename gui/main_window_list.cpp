// SPDX-License-Identifier: Apache-2.0
// Step 1: the list of images for the next batch.
#include "main_window.h"
#include "main_window_layout.h"

#include "file_dialogs.h"
#include "busy_cursor.h"
#include "file_names.h"
#include "image_files.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QDir>
#include <QFont>
#include <QStandardPaths>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace {

// Local files and folders carried by dropped data; empty when it carries none.
QStringList droppedLocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

// The list view: drops are handed to the window instead of the view's own
// item moving.
class ImageListWidget : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::function<void(const QMimeData*)> onDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { acceptIfFiles(event); }
    void dragMoveEvent(QDragMoveEvent* event) override { acceptIfFiles(event); }
    void dropEvent(QDropEvent* event) override
    {
        if (droppedLocalPaths(event->mimeData()).isEmpty()) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (onDrop)
            onDrop(event->mimeData());
    }

private:
    void acceptIfFiles(QDropEvent* event)
    {
        if (!droppedLocalPaths(event->mimeData()).isEmpty()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }
};

}  // namespace

void MainWindow::createFileFrame()
{
    fileFrame = makeFrame(QStringLiteral("fileFrame"), QStringLiteral("Step 1. Add Files"));

    auto* list = new ImageListWidget(fileFrame);
    list->onDrop = [this](const QMimeData* data) { addDroppedFiles(data); };
    imageList = list;
    imageList->setObjectName(QStringLiteral("imageList"));
    imageList->setToolTip(QStringLiteral("Drag/Drop files here"));
    imageList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    imageList->setAcceptDrops(true);
    imageList->viewport()->setAcceptDrops(true);
    imageList->setDragDropMode(QAbstractItemView::DropOnly);
    imageList->setDefaultDropAction(Qt::CopyAction);
    // Long paths would hide the names: the entry shows the file name, its
    // tool tip the whole path.
    imageList->setTextElideMode(Qt::ElideMiddle);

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
    const int firstNew = imageList->count();
    for (const QString& path : admission.added) {
        const QString name = QFileInfo(path).fileName();
        auto* entry = new QListWidgetItem(name.isEmpty() ? path : name);
        entry->setData(Qt::UserRole, path);
        imageList->addItem(entry);
        setEntryState(entry, EntryState::Idle);
    }
    const QString leftOut = leftOutLine(admission.leftOut);
    if (!leftOut.isEmpty())
        appendOutputLine(leftOut);
    return admission.added.isEmpty() ? -1 : firstNew;
}

QString MainWindow::entryStateText(EntryState state)
{
    switch (state) {
    case EntryState::Idle: return QString();
    case EntryState::Waiting: return QStringLiteral("waiting");
    case EntryState::Converting: return QStringLiteral("converting");
    case EntryState::Converted: return QStringLiteral("converted");
    case EntryState::Failed: return QStringLiteral("failed");
    case EntryState::NotConverted: return QStringLiteral("not converted (stopped)");
    }
    return QString();
}

MainWindow::EntryState MainWindow::entryState(int row) const
{
    const QListWidgetItem* entry = imageList->item(row);
    return entry ? static_cast<EntryState>(entry->data(kStateRole).toInt()) : EntryState::Idle;
}

void MainWindow::setEntryState(QListWidgetItem* entry, EntryState state, const QString& reason)
{
    if (!entry)
        return;
    const QString path = entry->data(Qt::UserRole).toString();
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    const QString stateText = entryStateText(state);
    entry->setData(kStateRole, static_cast<int>(state));
    entry->setData(kReasonRole, reason);
    // The name first, so that the list still reads as a list of files.
    entry->setText(stateText.isEmpty() ? name : name + QStringLiteral("  \u2014 ") + stateText);
    entry->setToolTip(reason.isEmpty() ? path : path + QStringLiteral("\nFailed: ") + reason);
    QFont font = imageList->font();
    font.setBold(state == EntryState::Converting);
    entry->setFont(font);
    entry->setForeground(state == EntryState::Failed ? QBrush(Qt::red) : QBrush());
}

QStringList MainWindow::imagePaths() const
{
    QStringList paths;
    for (int i = 0; i < imageList->count(); ++i)
        paths.append(imageList->item(i)->data(Qt::UserRole).toString());
    return paths;
}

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
        QStringLiteral("Image Files (*.jpg *.jpeg *.tif* *.JPG *.JPEG *.TIF*)"));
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
    for (int i = imageList->count() - 1; i >= 0; --i)
        if (imageList->item(i)->isSelected())
            delete imageList->takeItem(i);
}

void MainWindow::addDroppedFiles(const QMimeData* data)
{
    if (m_batchRunning)
        return;
    addPictures(droppedLocalPaths(data));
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
    return QString::fromStdString(
        outputNameFor(aFilename.toStdString(), suffix.toStdString(), m_settings.OutputFileFormat));
}
