// SPDX-License-Identifier: Apache-2.0
#include "thumbnail_loader.h"

#include "preview_render.h"

#include <QFile>
#include <QMetaObject>

#include <exception>
#include <system_error>

QImage makeThumbnail(const QString& path, const QSize& box, const std::function<bool()>& cancel)
{
    DecodeTarget target;
    target.viewWidth = std::uint32_t(std::max(1, box.width()));
    target.viewHeight = std::uint32_t(std::max(1, box.height()));
    target.thumbnail = true;
    const DecodeOutcome decoded = decodePreviewPicture(QFile::encodeName(path).toStdString(), target, 1, cancel);
    if (!decoded.picture)
        return QImage();
    const RgbPicture& picture = *decoded.picture;
    const QImage shared(picture.row(0), int(picture.width), int(picture.height), qsizetype(picture.stride),
                        QImage::Format_RGB888);
    // scaled() makes a copy of its own, free of the decoded picture.
    return shared.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

ThumbnailLoader::ThumbnailLoader(const QSize& box, QObject* parent) : QObject(parent), m_box(box)
{
    // Thumbnails are a convenience: without a thread for them the list
    // simply shows none, rather than the window failing to open.
    try {
        m_worker = std::thread([this] { work(); });
    } catch (const std::system_error&) {
    }
}

ThumbnailLoader::~ThumbnailLoader()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_wake.notify_one();
    if (m_worker.joinable())
        m_worker.join();
}

void ThumbnailLoader::request(const QString& path)
{
    if (!m_worker.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_waiting.push_back(path);
    }
    m_wake.notify_one();
}

void ThumbnailLoader::setHeld(bool held)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_one();
}

void ThumbnailLoader::forget(const QString& path)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::erase(m_waiting, path);
}

void ThumbnailLoader::work()
{
    for (;;) {
        QString path;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_waiting.empty()); });
            if (m_stopping)
                return;
            path = std::move(m_waiting.front());
            m_waiting.pop_front();
        }
        // Nothing may leave a thread's entry: a picture that cannot be
        // decoded or held just gets no thumbnail.
        QImage thumbnail;
        try {
            thumbnail = makeThumbnail(path, m_box, [this] { return m_stopping.load(); });
        } catch (const std::exception&) {
        }
        if (!thumbnail.isNull())
            QMetaObject::invokeMethod(this, [this, path, thumbnail] { emit ready(path, thumbnail); },
                                      Qt::QueuedConnection);
    }
}
