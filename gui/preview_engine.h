// SPDX-License-Identifier: Apache-2.0
// Turns preview requests into results on a worker thread of its own: the
// newest request wins, a request still waiting is replaced, a conversion
// under way is abandoned between rows once a newer one arrives, and only
// the result of the newest request is delivered.
#pragma once

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "preview_render.h"
#include "preview_types.h"

// The preview of one request, made on the calling thread. An empty image
// path, or a file that is not there (any more), gives a result without
// pictures and without a message: the preview is cleared. With
// `draftFromPixels`, the fit view of a picture that large comes from its 1/8
// decode (result.draft), unless a sharper one is at hand.
PreviewResult renderPreviewRequest(PreviewRenderer& renderer, const PreviewRequest& request,
                                   const PreviewCancel& cancel = {}, std::uint64_t draftFromPixels = 0);

class PreviewEngine : public QObject {
    Q_OBJECT
public:
    // A fit view of a picture of `draftFromPixels` or more comes first as a
    // draft, then sharp (two results of one generation); 0: never.
    explicit PreviewEngine(QObject* parent = nullptr, std::uint64_t draftFromPixels = kPreviewDraftPixels);
    ~PreviewEngine() override;  // stops and joins its worker
    void request(const PreviewRequest&);  // GUI thread; never blocks; newest wins, stale work dropped

signals:
    void ready(const PreviewResult&);  // delivered on the GUI thread, only for the newest generation

private:
    void work();
    void deliver(const PreviewResult& result);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<PreviewRequest> m_waiting;  // at most one request waits
    bool m_stopping = false;
    std::atomic<quint64> m_newest{0};
    std::atomic<bool> m_newer{false};  // a request came after the one being worked on
    PreviewRenderer m_renderer;        // worker thread only
    const std::uint64_t m_draftFromPixels;
    std::thread m_worker;
};
