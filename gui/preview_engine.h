// Turns a PreviewRequest into a PreviewResult away from the GUI thread.
#pragma once

#include "preview_types.h"

#include <QObject>

class PreviewEngine : public QObject {
    Q_OBJECT

public:
    explicit PreviewEngine(QObject* parent = nullptr);
    ~PreviewEngine() override;

    // GUI thread; never blocks. A newer request makes older ones stale.
    void request(const PreviewRequest& request);

signals:
    // On the GUI thread, only for the newest request.
    void ready(const PreviewResult& result);

private:
    quint64 m_newest = 0;
    QString m_cachedPath;
    QImage m_cachedImage;
};
