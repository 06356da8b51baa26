// SPDX-License-Identifier: Apache-2.0
// The "Preview" frame beside the three steps: the view of the picture and the
// engine that converts it, asked again when what the picture depends on
// changes (the picture, the arguments, the zoom, the view's size, the file on
// disk), never twice for the same thing.
#pragma once

#include "preview_types.h"

#include <QGroupBox>
#include <QStringList>

#include <functional>

class PreviewEngine;
class PreviewView;
class QFileSystemWatcher;
class QTimer;

// What the preview is to show now, as the window knows it.
struct PreviewSubject {
    QString imagePath;               // empty: nothing to show
    QStringList converterArguments;  // as a batch would pass them
    QStringList listedPaths;         // a shown picture no longer among them goes at once
};

class PreviewPanel : public QGroupBox {
    Q_OBJECT

public:
    using SubjectSource = std::function<PreviewSubject()>;
    PreviewPanel(const QString& title, SubjectSource subject, QWidget* parent = nullptr);

    PreviewView* view() const { return m_view; }

    // Inactive (hidden), nothing is asked for and nothing kept; the engine
    // drops what it was doing. Active again, the picture is asked for.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // Asks for a new picture once the current event has been handled, so
    // that a burst of changes (a slider dragged, its group following) makes
    // one request.
    void requestPreview();
    // The list lost entries: a picture no longer listed goes at once.
    void listShrank(const QStringList& listedPaths);

signals:
    // A request has gone to the engine.
    void requested(const PreviewRequest& request);
    // The newest request's result has come (a draft, the sharp picture, a
    // message or nothing) and is shown.
    void answered(const PreviewResult& result);

private:
    void sendRequest();
    void watchFile(const QString& path);
    void showResult(const PreviewResult& result);

    SubjectSource m_subject;
    PreviewView* m_view = nullptr;
    PreviewEngine* m_engine = nullptr;
    QTimer* m_timer = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;  // the shown file, for changes on disk
    bool m_fileChanged = false;
    bool m_active = true;
    quint64 m_generation = 0;
    PreviewRequest m_lastRequest;
};
