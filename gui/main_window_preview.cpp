// SPDX-License-Identifier: Apache-2.0
// The live preview beside the three steps, as the window feeds it: which
// picture it shows, what it depends on, and the thumbnails of the list.
#include "main_window.h"
#include "main_window_layout.h"

#include "preview_panel.h"
#include "preview_view.h"
#include "settings.h"
#include "thumbnail_loader.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLayout>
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
    m_previewPanel = new PreviewPanel(QStringLiteral("Preview"), [this] {
        return PreviewSubject{previewedImagePath(), getArgumentList(), imagePaths()};
    });
    m_previewPanel->setObjectName(QStringLiteral("previewFrame"));
    setFrameLook(*m_previewPanel, false);
    const int margin = mainWindowSpacing(*this).margin;
    m_previewPanel->layout()->setContentsMargins(margin, margin, margin, margin);
    previewFrame = m_previewPanel;
    m_previewView = m_previewPanel->view();
    connect(m_previewPanel, &PreviewPanel::requested, this, &MainWindow::previewRequested);

    // What the picture depends on in the window: the list and the locks.
    connect(imageList, &QListWidget::itemSelectionChanged, this, &MainWindow::requestPreview);
    connect(imageList->model(), &QAbstractItemModel::rowsInserted, this, &MainWindow::requestPreview);
    // A picture that has left the list goes at once, not when the next one comes.
    connect(imageList->model(), &QAbstractItemModel::rowsRemoved, this,
            [this] { m_previewPanel->listShrank(imagePaths()); });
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

    // A picture the preview has not shown yet comes first: the thumbnails
    // wait until its first view is up. A decode of a large photo takes a
    // core for a quarter second, and its own thumbnail would otherwise be
    // decoded beside it on the other. Were no answer to come, they go on
    // after a while all the same.
    auto* holdLimit = new QTimer(this);
    holdLimit->setSingleShot(true);
    holdLimit->setInterval(kThumbnailHoldLimitMs);
    connect(holdLimit, &QTimer::timeout, loader, [loader] { loader->setHeld(false); });
    auto holdFor = [this, loader, holdLimit](const QString& previewed) {
        // Nothing to decode first: the picture is shown already, or none is.
        if (previewed.isEmpty() || previewed == m_previewAnsweredPath)
            return;
        m_thumbnailsHeldFor = previewed;
        loader->setHeld(true);
        holdLimit->start();
    };
    connect(model, &QAbstractItemModel::rowsInserted, loader,
            [this, model, loader, holdFor](const QModelIndex& parent, int first, int last) {
                // Held before the first request: the preview is asked for its
                // picture only once this event has been handled.
                if (m_previewShown)
                    holdFor(previewedImagePath());
                for (int row = first; row <= last; ++row) {
                    const QString path = model->index(row, 0, parent).data(ImageList::kPathRole).toString();
                    if (!path.isEmpty())
                        loader->request(path);
                }
            });
    connect(loader, &ThumbnailLoader::ready, this, [this](const QString& path, const QImage& thumbnail) {
        imageList->setThumbnail(path, QIcon(QPixmap::fromImage(thumbnail)));
    });
    connect(m_previewPanel, &PreviewPanel::requested, loader,
            [holdFor](const PreviewRequest& request) { holdFor(request.imagePath); });
    connect(m_previewPanel, &PreviewPanel::answered, loader, [this, loader, holdLimit](const PreviewResult& result) {
        m_previewAnsweredPath = result.imagePath;
        // A fit view's picture is a reduced decode already: its thumbnail
        // comes from it, and the photo is not decoded a second time.
        if (result.scaled && !result.original.isNull() && !imageList->hasThumbnail(result.imagePath)) {
            loader->forget(result.imagePath);
            const QImage small = result.original.scaled(loader->box(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            imageList->setThumbnail(result.imagePath, QIcon(QPixmap::fromImage(small)));
        }
        // Released after that, so that the loader never begins what was just
        // made; an answer still about the picture before (the empty list's,
        // say) releases nothing.
        if (result.imagePath == m_thumbnailsHeldFor) {
            holdLimit->stop();
            loader->setHeld(false);
        }
    });
}

QString MainWindow::previewedImagePath() const
{
    QString path = imageList->currentOrFirstPath();
    // A file deleted since it was listed has nothing to show.
    if (!path.isEmpty() && !QFileInfo::exists(path))
        path.clear();
    return path;
}

void MainWindow::requestPreview()
{
    if (m_previewShown)
        m_previewPanel->requestPreview();
}

void MainWindow::previewVisibilityChanged(bool shown)
{
    m_previewPanel->setActive(shown);
}
