// SPDX-License-Identifier: Apache-2.0
// Small pictures for the file list, made on a worker thread of their own so
// that adding many photos never stalls the window: a JPEG's Exif thumbnail
// where it has one, else a reduced decode, turned as its Exif orientation says.
#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <deque>
#include <mutex>
#include <thread>

// The thumbnail of one file, made on the calling thread; a null image when
// it cannot be read or `cancel` (asked between rows) says to stop.
QImage makeThumbnail(const QString& path, const QSize& box, const std::function<bool()>& cancel = {});

class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    // Thumbnails fit in `box` (device pixels).
    explicit ThumbnailLoader(const QSize& box, QObject* parent = nullptr);
    ~ThumbnailLoader() override;  // drops what waits, stops and joins its worker

    void request(const QString& path);  // GUI thread; never blocks; in the order asked
    QSize box() const { return m_box; }
    // While held, no further thumbnail is begun (one under way is finished):
    // on two cores a large photo's first preview would otherwise share them
    // with the decode of a thumbnail. GUI thread; never blocks.
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // The thumbnail of path was made elsewhere: a request for it still
    // waiting is dropped. GUI thread.
    void forget(const QString& path);

signals:
    // On the GUI thread; not for a file that cannot be read.
    void ready(const QString& path, const QImage& thumbnail);

private:
    void work();

    const QSize m_box;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<QString> m_waiting;
    std::atomic<bool> m_stopping{false};  // also read by a decode under way
    bool m_held = false;                  // under m_mutex
    std::thread m_worker;
};
