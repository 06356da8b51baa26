// SPDX-License-Identifier: Apache-2.0
// The list of pictures for the next batch (step 1): one entry per file, keyed
// by its path, showing its name, a thumbnail and what the last batch did with
// it. Dropped files are handed on rather than moved about in the list.
#pragma once

#include "batch_controller.h"

#include <QListWidget>
#include <QStringList>

#include <functional>

class QMimeData;

class ImageList : public QListWidget {
    Q_OBJECT

public:
    using EntryState = BatchFileState;
    static constexpr int kPathRole = Qt::UserRole;        // the entry's key: its full path
    static constexpr int kStateRole = Qt::UserRole + 1;   // EntryState as int
    static constexpr int kReasonRole = Qt::UserRole + 2;  // why a failed entry failed, or a skipped one was skipped

    explicit ImageList(QWidget* parent = nullptr);

    // Local files and folders carried by dropped data; empty when it carries none.
    static QStringList droppedPaths(const QMimeData* data);
    // Called with each drop that carries local files or folders.
    std::function<void(const QMimeData*)> onDrop;

    // Appends entries for paths, which the caller has found to be readable
    // pictures not yet listed. Returns the row of the first, -1 when none.
    int append(const QStringList& paths);
    // Paths in list order.
    QStringList paths() const;
    QString pathAt(int row) const;
    // The first selected entry's path, else the first entry's; "" when empty.
    QString currentOrFirstPath() const;
    // Removes the selected entries.
    void removeSelected();

    EntryState state(int row) const;
    void setState(int row, EntryState state, const QString& reason = QString());
    // Entries a stopped or abandoned batch did not reach: not converted.
    void markUnfinished();
    // The words an entry shows after its name for a state ("" for Idle).
    static QString stateText(EntryState state);

    // A small picture beside each entry of path.
    void setThumbnail(const QString& path, const QIcon& icon);
    // Whether the entries of path have their small picture (false when not listed).
    bool hasThumbnail(const QString& path) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};
