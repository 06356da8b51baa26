// SPDX-License-Identifier: Apache-2.0
// The histogram of the picture as it will come out, the red, green and blue
// counts drawn over each other, with the share of clipped shadows (a channel
// at 0) and clipped highlights (a channel at 255) marked at its ends:
// photographers judge gamma and push by it.
#pragma once

#include "preview_types.h"

#include <QWidget>

class PreviewHistogramWidget : public QWidget {
    Q_OBJECT

public:
    explicit PreviewHistogramWidget(QWidget* parent = nullptr);

    void setHistogram(const PreviewHistogram& histogram);
    const PreviewHistogram& histogram() const { return m_histogram; }
    // "0.4% at 0" and "1.2% at 255"; empty without pixels.
    QString shadowsText() const;
    QString highlightsText() const;

    QSize sizeHint() const override { return QSize(256, 72); }
    QSize minimumSizeHint() const override { return QSize(64, 48); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PreviewHistogram m_histogram;
};
