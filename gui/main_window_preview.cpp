// SPDX-License-Identifier: Apache-2.0
// The live preview beside the three steps: which picture it shows, when it
// asks the engine for a new one, and showing or hiding it.
#include "main_window.h"
#include "main_window_layout.h"

#include "preview_engine.h"
#include "preview_view.h"
#include "settings.h"
#include "thumbnail_loader.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGroupBox>
#include <QIcon>
#include <QListWidget>
#include <QMenu>
#include <QPixmap>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

void MainWindow::createPreviewFrame()
{
    previewFrame = makeFrame(QStringLiteral("previewFrame"), QStringLiteral("Preview"), false);
    m_previewView = new PreviewView(previewFrame);
    auto* frameLayout = new QVBoxLayout(previewFrame);
    const int margin = mainWindowSpacing(*this).margin;
    frameLayout->setContentsMargins(margin, margin, margin, margin);
    frameLayout->addWidget(m_previewView);
    m_previewEngine = new PreviewEngine(this);
    connect(m_previewEngine, &PreviewEngine::ready, this, &MainWindow::showPreviewResult);

    // Changes are gathered until the event loop comes round, then one request goes.
    m_previewTimer = new QTimer(this);
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(0);
    connect(m_previewTimer, &QTimer::timeout, this, &MainWindow::sendPreviewRequest);

    // The shown file changed or went on disk: show it again, or clear.
    m_previewWatcher = new QFileSystemWatcher(this);
    connect(m_previewWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        m_previewFileChanged = true;
        requestPreview();
    });

    connect(m_previewView, &PreviewView::zoomChanged, this, &MainWindow::requestPreview);
    connect(m_previewView, &PreviewView::viewResized, this, &MainWindow::requestPreview);
    connect(m_previewView, &PreviewView::panned, this, &MainWindow::requestPreview);
    connect(imageList, &QListWidget::itemSelectionChanged, this, &MainWindow::requestPreview);
    connect(imageList->model(), &QAbstractItemModel::rowsInserted, this, &MainWindow::requestPreview);
    // A picture that has left the list goes at once, not when the next one comes.
    connect(imageList->model(), &QAbstractItemModel::rowsRemoved, this, [this] {
        const QString shown = m_previewView->result().imagePath;
        if (!shown.isEmpty() && !imagePaths().contains(shown))
            m_previewView->clear();
        requestPreview();
    });
    connect(imageList->model(), &QAbstractItemModel::modelReset, this, &MainWindow::requestPreview);
    for (QCheckBox* lock : lockBoxes)
        connect(lock, &QCheckBox::toggled, this, &MainWindow::requestPreview);

    // The view's commands in the View menu, after Show Preview.
    if (auto* viewMenu = qobject_cast<QMenu*>(showPreviewAction->parent())) {
        viewMenu->addSeparator();
        viewMenu->addAction(m_previewView->fitAction());
        viewMenu->addAction(m_previewView->actualAction());
        viewMenu->addSeparator();
        viewMenu->addAction(m_previewView->beforeAction());
        viewMenu->addAction(m_previewView->splitAction());
        viewMenu->addSeparator();
        viewMenu->addAction(m_previewView->histogramAction());
    }
    connect(m_previewView, &PreviewView::histogramShownChanged, this,
            [this](bool shown) { m_settings.ShowHistogram = shown ? 1 : 0; });

    createThumbnails();
}

// A small picture beside each name in the list (the model's decoration),
// made off the GUI thread as entries come.
void MainWindow::createThumbnails()
{
    const double ratio = devicePixelRatioF();
    const QSize iconSize(32, 24);
    imageList->setIconSize(iconSize);
    auto* loader = new ThumbnailLoader(iconSize * std::max(1.0, ratio), this);
    QAbstractItemModel* model = imageList->model();
    connect(model, &QAbstractItemModel::rowsInserted, loader, [model, loader](const QModelIndex& parent, int first, int last) {
        for (int row = first; row <= last; ++row) {
            const QString path = model->index(row, 0, parent).data(Qt::UserRole).toString();
            if (!path.isEmpty())
                loader->request(path);
        }
    });
    connect(loader, &ThumbnailLoader::ready, this, [model](const QString& path, const QImage& thumbnail) {
        const QModelIndexList rows =
            model->match(model->index(0, 0), Qt::UserRole, path, -1, Qt::MatchExactly | Qt::MatchCaseSensitive);
        const QIcon icon(QPixmap::fromImage(thumbnail));
        for (const QModelIndex& index : rows)
            model->setData(index, icon, Qt::DecorationRole);
    });
}

QString MainWindow::previewedImagePath() const
{
    QString path;
    for (int i = 0; i < imageList->count() && path.isEmpty(); ++i)
        if (imageList->item(i)->isSelected())
            path = imageList->item(i)->data(Qt::UserRole).toString();
    if (path.isEmpty() && imageList->count() > 0)
        path = imageList->item(0)->data(Qt::UserRole).toString();
    // A file deleted since it was listed has nothing to show.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        path.clear();
    return path;
}

void MainWindow::requestPreview()
{
    if (m_previewShown && !m_previewTimer->isActive())
        m_previewTimer->start();
}

void MainWindow::sendPreviewRequest()
{
    if (!m_previewShown)
        return;
    PreviewRequest request;
    request.imagePath = previewedImagePath();
    request.converterArguments = getArgumentList();
    request.viewSize = m_previewView->viewSizeInDevicePixels();
    request.fullResolution = m_previewView->zoom() == PreviewView::Zoom::Actual;

    // Nothing changed that the picture depends on: the one asked for stands.
    // At 100% the picture does not depend on the view's size, only on whether
    // the part in view has been converted.
    const PreviewRequest& last = m_lastPreviewRequest;
    const bool fileChanged = std::exchange(m_previewFileChanged, false);
    const QRect inView = request.fullResolution ? m_previewView->visibleImagePixels() : QRect();
    if (m_previewGeneration > 0 && !fileChanged && request.imagePath == last.imagePath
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
    const QString shown = m_previewView->result().imagePath;
    if (!shown.isEmpty() && shown != request.imagePath && (!imagePaths().contains(shown) || !QFileInfo::exists(shown)))
        m_previewView->clear();
    if (request.imagePath.isEmpty())
        m_previewView->clear();

    // A new picture, zoom or file on disk needs a decode: a large one takes a moment.
    if (!request.imagePath.isEmpty()
        && (fileChanged || request.imagePath != shown || request.fullResolution != last.fullResolution))
        m_previewView->setBusy(true);
    if (request.imagePath.isEmpty())
        m_previewView->setBusy(false);

    watchPreviewFile(request.imagePath);
    request.generation = ++m_previewGeneration;
    m_lastPreviewRequest = request;
    emit previewRequested(request);
    m_previewEngine->request(request);
}

void MainWindow::watchPreviewFile(const QString& path)
{
    // A file replaced by a rename is no longer watched: it is added again.
    const QStringList watched = m_previewWatcher->files();
    if (watched.size() == 1 && watched.first() == path)
        return;
    if (!watched.isEmpty())
        m_previewWatcher->removePaths(watched);
    if (!path.isEmpty())
        m_previewWatcher->addPath(path);
}

void MainWindow::showPreviewResult(const PreviewResult& result)
{
    if (result.generation != m_previewGeneration || !m_previewShown)
        return;  // a newer request is on its way
    m_previewView->setBusy(result.draft);  // a draft's sharp picture is still on its way
    if (!result.imagePath.isEmpty() && !QFileInfo::exists(result.imagePath)) {
        m_previewView->clear();  // deleted while it was being read
        return;
    }
    m_previewView->setResult(result);
}

void MainWindow::previewVisibilityChanged(bool shown)
{
    if (shown) {
        requestPreview();
        return;
    }
    // Nothing kept while hidden; the engine drops what it was doing.
    m_previewTimer->stop();
    m_previewView->setBusy(false);
    m_previewView->clear();
    watchPreviewFile(QString());
    m_lastPreviewRequest = PreviewRequest{};
    m_lastPreviewRequest.generation = ++m_previewGeneration;
    m_previewEngine->request(m_lastPreviewRequest);
}
