// SPDX-License-Identifier: Apache-2.0
#include "preview_panel.h"

#include "preview_engine.h"
#include "preview_view.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

PreviewPanel::PreviewPanel(const QString& title, SubjectSource subject, QWidget* parent)
    : QGroupBox(title, parent), m_subject(std::move(subject))
{
    m_view = new PreviewView(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    m_engine = new PreviewEngine(this);
    connect(m_engine, &PreviewEngine::ready, this, &PreviewPanel::showResult);

    // Changes are gathered until the event loop comes round, then one request goes.
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    m_timer->setInterval(0);
    connect(m_timer, &QTimer::timeout, this, &PreviewPanel::sendRequest);

    // The shown file changed or went on disk: show it again, or clear.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] {
        m_fileChanged = true;
        requestPreview();
    });

    connect(m_view, &PreviewView::zoomChanged, this, &PreviewPanel::requestPreview);
    connect(m_view, &PreviewView::viewResized, this, &PreviewPanel::requestPreview);
    connect(m_view, &PreviewView::panned, this, &PreviewPanel::requestPreview);
}

void PreviewPanel::requestPreview()
{
    if (m_active && !m_timer->isActive())
        m_timer->start();
}

void PreviewPanel::listShrank(const QStringList& listedPaths)
{
    const QString shown = m_view->result().imagePath;
    if (!shown.isEmpty() && !listedPaths.contains(shown))
        m_view->clear();
    requestPreview();
}

void PreviewPanel::setActive(bool active)
{
    m_active = active;
    if (active) {
        requestPreview();
        return;
    }
    m_timer->stop();
    m_view->setBusy(false);
    m_view->clear();
    watchFile(QString());
    m_lastRequest = PreviewRequest{};
    m_lastRequest.generation = ++m_generation;
    m_engine->request(m_lastRequest);
}

void PreviewPanel::sendRequest()
{
    if (!m_active)
        return;
    const PreviewSubject subject = m_subject();
    PreviewRequest request;
    request.imagePath = subject.imagePath;
    request.converterArguments = subject.converterArguments;
    request.viewSize = m_view->viewSizeInDevicePixels();
    request.fullResolution = m_view->zoom() == PreviewView::Zoom::Actual;

    // Nothing changed that the picture depends on: the one asked for stands.
    // At 100% the picture does not depend on the view's size, only on whether
    // the part in view has been converted.
    const PreviewRequest& last = m_lastRequest;
    const bool fileChanged = std::exchange(m_fileChanged, false);
    const QRect inView = request.fullResolution ? m_view->visibleImagePixels() : QRect();
    if (m_generation > 0 && !fileChanged && request.imagePath == last.imagePath
        && request.converterArguments == last.converterArguments && request.fullResolution == last.fullResolution
        && (request.fullResolution ? last.region.isEmpty() || last.region.contains(inView)
                                   : request.viewSize == last.viewSize))
        return;
    // At 100% the part in view and half a view around it, so that moving the
    // picture a little needs no new conversion; all of it while the picture's
    // size is not known yet.
    if (!inView.isEmpty())
        request.region = inView.adjusted(-inView.width() / 2, -inView.height() / 2, inView.width() / 2,
                                         inView.height() / 2);

    // A picture that has left the list, or the disk, goes at once.
    const QString shown = m_view->result().imagePath;
    if (!shown.isEmpty() && shown != request.imagePath
        && (!subject.listedPaths.contains(shown) || !QFileInfo::exists(shown)))
        m_view->clear();
    if (request.imagePath.isEmpty())
        m_view->clear();

    // A new picture, zoom or file on disk needs a decode: a large one takes a moment.
    if (!request.imagePath.isEmpty()
        && (fileChanged || request.imagePath != shown || request.fullResolution != last.fullResolution))
        m_view->setBusy(true);
    if (request.imagePath.isEmpty())
        m_view->setBusy(false);

    watchFile(request.imagePath);
    request.generation = ++m_generation;
    m_lastRequest = request;
    emit requested(request);
    m_engine->request(request);
}

void PreviewPanel::watchFile(const QString& path)
{
    // A file replaced by a rename is no longer watched: it is added again.
    const QStringList watched = m_watcher->files();
    if (watched.size() == 1 && watched.first() == path)
        return;
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    if (!path.isEmpty())
        m_watcher->addPath(path);
}

void PreviewPanel::showResult(const PreviewResult& result)
{
    if (result.generation != m_generation || !m_active)
        return;  // a newer request is on its way
    m_view->setBusy(result.draft);  // a draft's sharp picture is still on its way
    if (!result.imagePath.isEmpty() && !QFileInfo::exists(result.imagePath)) {
        m_view->clear();  // deleted while it was being read
        emit answered(PreviewResult{});
        return;
    }
    m_view->setResult(result);
    emit answered(result);
}
