// SPDX-License-Identifier: Apache-2.0
#include "image_list.h"

#include <QBrush>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QMimeData>
#include <QUrl>

namespace {

QString nameOf(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

// Takes the base class of both drag events, so entering and moving share one answer. The action is
// set to copy before accepting, which tells the drag's source that its files stay where they are.
void acceptIfFiles(QDropEvent* event)
{
    if (!ImageList::droppedPaths(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace

ImageList::ImageList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAcceptDrops(true);
    // A scroll area receives its drags through the viewport, so both widgets need the flag;
    // MainWindow::setBatchRunning switches the same pair off and on.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDefaultDropAction(Qt::CopyAction);
    // Long paths would hide the names: the entry shows the file name, its
    // tool tip the whole path.
    setTextElideMode(Qt::ElideMiddle);
}

QStringList ImageList::droppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Each address is judged alone: a drop that mixes a web link with two local files yields the
    // two files.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

void ImageList::dragEnterEvent(QDragEnterEvent* event) { acceptIfFiles(event); }
void ImageList::dragMoveEvent(QDragMoveEvent* event) { acceptIfFiles(event); }

void ImageList::dropEvent(QDropEvent* event)
{
    // Tested again here, so that onDrop is called only with data that gives at least one path.
    if (droppedPaths(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The base class's dropEvent is not called, so the drop itself inserts no entry; the list
    // grows only when the receiver calls append. With no receiver set, the drop is accepted and
    // has no effect.
    if (onDrop)
        onDrop(event->mimeData());
}

int ImageList::append(const QStringList& paths)
{
    // Taken before the loop, this is the row the first new entry will get: with three entries
    // already listed, it is 3.
    const int first = count();
    for (const QString& path : paths) {
        auto* entry = new QListWidgetItem(nameOf(path));
        // The path has to be stored before setState runs, because setState builds the text and
        // tool tip from it.
        entry->setData(kPathRole, path);
        // The list owns the entry from here on. setState finds entries by row, so it can only
        // follow this call.
        addItem(entry);
        setState(count() - 1, EntryState::Idle);
    }
    return paths.isEmpty() ? -1 : first;
}

QStringList ImageList::paths() const
{
    QStringList all;
    for (int i = 0; i < count(); ++i)
        all.append(pathAt(i));
    return all;
}

QString ImageList::pathAt(int row) const
{
    // item() gives null for a row outside the list, which makes pathAt(0) on an empty list "".
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kPathRole).toString() : QString();
}

QString ImageList::currentOrFirstPath() const
{
    // Goes by row order, not by the order of the clicks or the entry that has the focus.
    for (int i = 0; i < count(); ++i)
        if (item(i)->isSelected())
            return pathAt(i);
    return pathAt(0);
}

void ImageList::removeSelected()
{
    // Runs from the end because taking an entry moves the later ones up. With rows 1 and 2
    // selected, a forward loop would take row 1, find the old row 2 in its place and step past it.
    // takeItem hands over ownership, hence the delete.
    for (int i = count() - 1; i >= 0; --i)
        if (item(i)->isSelected())
            delete takeItem(i);
}

QString ImageList::stateText(EntryState state)
{
    switch (state) {
    case EntryState::Idle: return QString();
    case EntryState::Waiting: return QStringLiteral("waiting");
    case EntryState::Converting: return QStringLiteral("converting");
    case EntryState::Converted: return QStringLiteral("converted");
    case EntryState::Failed: return QStringLiteral("failed");
    case EntryState::NotConverted: return QStringLiteral("not converted (stopped)");
    case EntryState::Skipped: return QStringLiteral("skipped: its output exists");
    }
    return QString();
}

ImageList::EntryState ImageList::state(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? static_cast<EntryState>(entry->data(kStateRole).toInt()) : EntryState::Idle;
}

// Rebuilds the entry's whole look from its path, state and reason, so nothing of an earlier state
// is left over. A call without a reason also clears the old one from the tool tip.
void ImageList::setState(int row, EntryState state, const QString& reason)
{
    QListWidgetItem* entry = item(row);
    if (!entry)
        return;
    const QString path = entry->data(kPathRole).toString();
    const QString stateWords = stateText(state);
    entry->setData(kStateRole, static_cast<int>(state));
    entry->setData(kReasonRole, reason);
    // The name first, so that the list still reads as a list of files.
    entry->setText(stateWords.isEmpty() ? nameOf(path) : nameOf(path) + QStringLiteral("  \u2014 ") + stateWords);
    const QString reasonWord = state == EntryState::Skipped ? QStringLiteral("\nSkipped: ") : QStringLiteral("\nFailed: ");
    entry->setToolTip(reason.isEmpty() ? path : path + reasonWord + reason);
    // Starts from the list's own font each time, so an entry loses its bold type as soon as it
    // leaves Converting.
    QFont bold = font();
    bold.setBold(state == EntryState::Converting);
    entry->setFont(bold);
    // An empty brush gives the entry back the list's normal text colour after a failure.
    entry->setForeground(state == EntryState::Failed ? QBrush(Qt::red) : QBrush());
}

// Called both when a batch ends and when it is abandoned. Entries already converted, failed or
// skipped keep their state and reason.
void ImageList::markUnfinished()
{
    for (int i = 0; i < count(); ++i)
        if (state(i) == EntryState::Waiting || state(i) == EntryState::Converting)
            setState(i, EntryState::NotConverted);
}

void ImageList::setThumbnail(const QString& path, const QIcon& icon)
{
    // Goes on after a match, so every entry with this path gets the picture. A path no longer
    // listed changes nothing.
    for (int i = 0; i < count(); ++i)
        if (pathAt(i) == path)
            item(i)->setData(Qt::DecorationRole, icon);
}

bool ImageList::hasThumbnail(const QString& path) const
{
    for (int i = 0; i < count(); ++i)
        if (pathAt(i) == path)
            return !item(i)->data(Qt::DecorationRole).isNull();
    return false;
}
