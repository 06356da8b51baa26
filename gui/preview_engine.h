// SPDX-License-Identifier: Apache-2.0
// Turns preview requests into results on a thread of its worker pool: the
// newest request wins, a request still waiting is replaced, a conversion
// under way is abandoned between rows once a newer one arrives, and only
// the result of the newest request is delivered. The pool's other threads
// share the conversion's rows. Were no thread to be had at all, a request is
// made on the GUI thread: slower, the same result.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "preview_render.h"
#include "preview_types.h"
#include "worker_pool.h"

// The preview of one request, made on the calling thread. An empty image
// path, or a file that is not there (any more), gives a result without
// pictures and without a message: the preview is cleared. With
// `draftFromPixels`, the fit view of a picture that large comes from its 1/8
// decode (result.draft), unless a sharper one is at hand; with
// `exifThumbnailFirst` too, from its Exif thumbnail where it has one
// (result.fromExifThumbnail). `workers` (null: this thread alone) share the
// conversion's rows.
PreviewResult renderPreviewRequest(PreviewRenderer& renderer, const PreviewRequest& request,
                                   const PreviewCancel& cancel = {}, std::uint64_t draftFromPixels = 0,
                                   WorkerPool* workers = nullptr, bool exifThumbnailFirst = false);

class PreviewEngine : public QObject {
    Q_OBJECT
public:
    // A pool of as many threads as the process has processors. A fit view
    // of a picture of `draftFromPixels` or more comes first as a draft, then
    // sharp (two results of one generation; three when the file's Exif
    // thumbnail comes before the draft); 0: never.
    explicit PreviewEngine(QObject* parent = nullptr, std::uint64_t draftFromPixels = kPreviewDraftPixels);
    // Threads made by `makeThread` (tests: one that fails).
    explicit PreviewEngine(WorkerPool::ThreadMaker makeThread, QObject* parent = nullptr,
                           std::uint64_t draftFromPixels = kPreviewDraftPixels);
    ~PreviewEngine() override;  // abandons the work under way and waits for its end
    void request(const PreviewRequest&);  // GUI thread; never blocks; newest wins, stale work dropped

signals:
    void ready(const PreviewResult&);  // delivered on the GUI thread, only for the newest generation

private:
    void work();  // makes the waiting requests until none is left
    PreviewResult render(const PreviewRequest& request, std::uint64_t draftFromPixels, bool exifThumbnailFirst);
    void deliver(const PreviewResult& result);

    std::mutex m_mutex;
    std::optional<PreviewRequest> m_waiting;  // at most one request waits
    bool m_working = false;                   // work() is taking the requests
    bool m_stopping = false;
    std::atomic<quint64> m_newest{0};
    std::atomic<bool> m_newer{false};  // a request came after the one being worked on
    PreviewRenderer m_renderer;        // work() only
    const std::uint64_t m_draftFromPixels;
    WorkerPool m_workers;
    WorkerPool::Task m_task;  // the last work() handed to the pool; GUI thread only
};
