// Stand-in for the preview engine: shows the picture as Qt reads it, with
// the "converted" picture a copy of the original. The last picture read is
// kept, so that moving a slider does not read the file again.
#include "preview_engine.h"

#include <QImageReader>

PreviewEngine::PreviewEngine(QObject* parent) : QObject(parent) {}

PreviewEngine::~PreviewEngine() = default;

void PreviewEngine::request(const PreviewRequest& request)
{
    m_newest = request.generation;
    PreviewResult result;
    result.generation = request.generation;
    result.imagePath = request.imagePath;
    if (!request.imagePath.isEmpty()) {
        if (m_cachedPath != request.imagePath || m_cachedImage.isNull()) {
            QImageReader reader(request.imagePath);
            reader.setAutoTransform(false);
            m_cachedImage = reader.read().convertToFormat(QImage::Format_RGB888);
            m_cachedPath = m_cachedImage.isNull() ? QString() : request.imagePath;
        }
        if (m_cachedImage.isNull()) {
            result.message = QStringLiteral("Cannot read %1").arg(request.imagePath);
        } else {
            result.fullSize = m_cachedImage.size();
            result.original = m_cachedImage;
            const QSize view = request.viewSize;
            if (!request.fullResolution && view.isValid() && !view.isEmpty()
                && (view.width() < result.fullSize.width() || view.height() < result.fullSize.height())) {
                result.original = m_cachedImage.scaled(view, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                result.scaled = true;
            }
            result.converted = result.original.copy();
        }
    }
    // Delivered from the event loop, as a worker's result would be; a
    // request made meanwhile makes this one stale.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
            if (result.generation == m_newest)
                emit ready(result);
        },
        Qt::QueuedConnection);
}
