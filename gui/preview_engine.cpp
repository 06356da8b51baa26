// SPDX-License-Identifier: Apache-2.0
#include "preview_engine.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace {

// The decoded picture shared with the cache, without a copy; the image keeps
// it alive.
QImage imageOf(const std::shared_ptr<const RgbPicture>& picture)
{
    auto* keep = new std::shared_ptr<const RgbPicture>(picture);
    return QImage(picture->row(0), int(picture->width), int(picture->height), qsizetype(picture->stride),
                  QImage::Format_RGB888,
                  [](void* info) { delete static_cast<std::shared_ptr<const RgbPicture>*>(info); }, keep);
}

}  // namespace

PreviewHistogram histogramOf(const QImage& image)
{
    PreviewHistogram histogram;
    if (image.format() != QImage::Format_RGB888)
        return histogram;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* pixel = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x, pixel += 3) {
            ++histogram.red[pixel[0]];
            ++histogram.green[pixel[1]];
            ++histogram.blue[pixel[2]];
            if (pixel[0] == 0 || pixel[1] == 0 || pixel[2] == 0)
                ++histogram.shadowsClipped;
            if (pixel[0] == 255 || pixel[1] == 255 || pixel[2] == 255)
                ++histogram.highlightsClipped;
        }
    }
    histogram.pixels = quint64(image.width()) * quint64(image.height());
    return histogram;
}

PreviewResult renderPreviewRequest(PreviewRenderer& renderer, const PreviewRequest& request,
                                   const PreviewCancel& cancel, std::uint64_t draftFromPixels, WorkerPool* workers,
                                   bool exifThumbnailFirst)
{
    PreviewResult result;
    result.generation = request.generation;
    result.imagePath = request.imagePath;
    if (request.imagePath.isEmpty()) {
        renderer.dropPicture();
        return result;
    }
    std::vector<std::string> arguments;
    arguments.reserve(std::size_t(request.converterArguments.size()));
    for (const QString& argument : request.converterArguments)
        arguments.push_back(QFile::encodeName(argument).toStdString());
    DecodeTarget target;
    target.viewWidth = std::uint32_t(std::max(0, request.viewSize.width()));
    target.viewHeight = std::uint32_t(std::max(0, request.viewSize.height()));
    target.fullResolution = request.fullResolution;
    target.draftFromPixels = request.fullResolution ? 0 : draftFromPixels;
    target.exifThumbnailFirst = exifThumbnailFirst;

    const PreviewRenderer::Prepared prepared =
        renderer.prepare(QFile::encodeName(request.imagePath).toStdString(), arguments, target, cancel);
    if (!prepared.message.empty()) {
        result.message = QString::fromLocal8Bit(prepared.message.c_str());
        return result;
    }
    if (!prepared.original || prepared.cancelled)
        return result;
    const RgbPicture& picture = *prepared.original;
    // At 100% only the part of the picture in view (and around it) is
    // converted: the whole would be held twice.
    const QRect whole(0, 0, int(picture.width), int(picture.height));
    QRect part = whole;
    if (request.fullResolution && !picture.scaled && !request.region.isEmpty()) {
        part = request.region.intersected(whole);
        if (part.isEmpty())
            part = whole;
    }
    QImage converted(part.size(), QImage::Format_RGB888);
    if (converted.isNull()) {
        result.message = QFileInfo(request.imagePath).fileName() + QStringLiteral(": too large to show");
        return result;
    }
    const PixelRegion region{std::uint32_t(part.x()), std::uint32_t(part.y()), std::uint32_t(part.width()),
                             std::uint32_t(part.height())};
    if (!convertPreviewRegion(*prepared.conversion, picture, region, converted.bits(),
                              std::size_t(converted.bytesPerLine()), cancel, workers))
        return result;
    result.original = imageOf(prepared.original);
    result.converted = std::move(converted);
    result.convertedOrigin = part.topLeft();
    result.fullSize = QSize(int(picture.fullWidth), int(picture.fullHeight));
    result.scaled = picture.scaled;
    result.draft = picture.draft;
    result.fromExifThumbnail = picture.fromExifThumbnail;
    result.orientation = picture.orientation;
    result.histogram = histogramOf(result.converted);
    result.notice = QString::fromLocal8Bit(prepared.notice.c_str());
    return result;
}

PreviewEngine::PreviewEngine(QObject* parent, std::uint64_t draftFromPixels)
    : PreviewEngine(WorkerPool::ThreadMaker{}, parent, draftFromPixels)
{
}

PreviewEngine::PreviewEngine(WorkerPool::ThreadMaker makeThread, QObject* parent, std::uint64_t draftFromPixels)
    : QObject(parent), m_draftFromPixels(draftFromPixels), m_workers(usableCpus(), std::move(makeThread))
{
    qRegisterMetaType<PreviewRequest>();
    qRegisterMetaType<PreviewResult>();
}

PreviewEngine::~PreviewEngine()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_waiting.reset();
    }
    m_newer = true;
    m_task = WorkerPool::Task();  // waits for work() to end
}

void PreviewEngine::request(const PreviewRequest& request)
{
    bool start = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting = request;  // replaces one still waiting
        m_newest = request.generation;
        m_newer = true;
        start = !m_working;
        m_working = true;
    }
    if (!start)
        return;  // work() takes it when done with the one in hand
    // The last work() has left its loop; once its thread is free again, it
    // can take this one even where the pool has that thread alone.
    m_task = WorkerPool::Task();
    m_task = m_workers.tryStart([this] { work(); });
    if (!m_task)
        work();  // no thread to be had: made here, delivered through the event loop all the same
}

void PreviewEngine::work()
{
    for (;;) {
        PreviewRequest request;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping || !m_waiting) {
                m_working = false;
                return;
            }
            request = std::move(*m_waiting);
            m_waiting.reset();
            m_newer = false;
        }
        // A large picture is seen at once from its Exif thumbnail, if it has
        // one, then from a draft; the sharp one follows.
        PreviewResult result = render(request, m_draftFromPixels, true);
        if (result.fromExifThumbnail && result.draft && !m_newer) {
            QMetaObject::invokeMethod(this, [this, result] { deliver(result); }, Qt::QueuedConnection);
            result = render(request, m_draftFromPixels, false);
        }
        if (result.draft && !m_newer) {
            QMetaObject::invokeMethod(this, [this, result] { deliver(result); }, Qt::QueuedConnection);
            result = render(request, 0, false);
        }
        if (m_newer || result.generation != m_newest)
            continue;  // a newer request is on its way
        // Queued to this object's (the GUI) thread; dropped there too if a
        // newer request came in the meantime.
        QMetaObject::invokeMethod(this, [this, result] { deliver(result); }, Qt::QueuedConnection);
    }
}

// A request that fails on the way (out of memory, say) shows why rather than
// ending the program.
PreviewResult PreviewEngine::render(const PreviewRequest& request, std::uint64_t draftFromPixels, bool exifThumbnailFirst)
{
    QString fault;
    try {
        return renderPreviewRequest(m_renderer, request, [this] { return m_newer.load(); }, draftFromPixels, &m_workers,
                                    exifThumbnailFirst);
    } catch (const std::bad_alloc&) {
        fault = QStringLiteral("out of memory");
    } catch (const std::exception& e) {
        fault = QString::fromLocal8Bit(e.what());
    }
    PreviewResult result;
    result.generation = request.generation;
    result.imagePath = request.imagePath;
    result.message = QFileInfo(request.imagePath).fileName() + QStringLiteral(": ") + fault;
    return result;
}

void PreviewEngine::deliver(const PreviewResult& result)
{
    if (result.generation == m_newest)
        emit ready(result);
}
