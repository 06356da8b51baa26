// SPDX-License-Identifier: Apache-2.0
// Shows a PreviewResult: the picture fitted to the area or at 100% with
// panning, the converted picture or the original, or both split by a divider
// that can be dragged. A message or a short hint takes the picture's place
// when there is nothing to show.
#pragma once

#include "preview_types.h"

#include <QWidget>

class QAction;
class QLabel;
class QTimer;
class QToolButton;
class PreviewCanvas;
class PreviewHistogramWidget;

class PreviewView : public QWidget {
    Q_OBJECT

public:
    enum class Zoom { Fit, Actual };
    // After: the picture as it will come out; Before: the original; Split:
    // the original left of the divider, the converted picture right of it.
    enum class Compare { After, Before, Split };

    explicit PreviewView(QWidget* parent = nullptr);

    void setResult(const PreviewResult& result);
    // Back to the empty state (no file).
    void clear();
    const PreviewResult& result() const { return m_result; }

    Zoom zoom() const { return m_zoom; }
    void setZoom(Zoom zoom);
    Compare compare() const { return m_compare; }
    void setCompare(Compare compare);
    // 0 (left edge) to 1 (right edge) of the visible part of the picture.
    double dividerPosition() const { return m_divider; }
    void setDividerPosition(double position);

    // "Fit (25%)", "100%", or empty when no picture is shown.
    QString zoomCaption() const;
    // The shown file's name and its pixel size ("photo.jpg  6000 × 4000");
    // empty when no picture is shown.
    QString pictureCaption() const;
    // At 100% about `at` (a point on the canvas): the point of the picture
    // under it stays under it. From the fit view, the picture's point under
    // `at` comes to lie under it at 100%.
    void zoomAbout(Zoom zoom, QPointF at);

    // A picture is being decoded (a new file, zoom or a draft's sharp
    // follow-up); the sign shows once it takes a moment.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    bool showsBusySign() const { return m_busySignShown; }

    void setHistogramShown(bool shown);
    bool isHistogramShown() const;
    PreviewHistogramWidget* histogramWidget() const { return m_histogram; }

    // The view's commands, for its buttons and the View menu, checked as the view is.
    QAction* fitAction() const { return m_fitAction; }
    QAction* actualAction() const { return m_actualAction; }
    QAction* beforeAction() const { return m_beforeAction; }
    QAction* splitAction() const { return m_splitAction; }
    QAction* histogramAction() const { return m_histogramAction; }
    // The hint or message shown in place of a picture; empty while a picture is shown.
    QString shownText() const;
    bool showsPicture() const;
    // At 100%: how far the picture is scrolled, in the canvas's pixels.
    QPointF panOffset() const { return m_pan; }
    // The picture's place on the canvas (may reach beyond it at 100%).
    QRectF pictureRect() const;
    // The divider's x on the canvas.
    double dividerX() const;
    // The size of the picture area, in device pixels.
    QSize viewSizeInDevicePixels() const;
    // At 100%: the part of the picture in view, in the picture's own pixels;
    // empty when no picture is shown or in the fit view.
    QRect visibleImagePixels() const;
    QWidget* canvas() const;

    static QString emptyHint();

signals:
    // The zoom changed: a picture of another resolution is wanted.
    void zoomChanged(PreviewView::Zoom zoom);
    // The picture area changed its size.
    void viewResized();
    // The 100% view was moved to show another part of the picture.
    void panned();
    // The histogram was shown or hidden by its command.
    void histogramShownChanged(bool shown);

private:
    friend class PreviewCanvas;
    QSizeF pictureSize() const;  // the full picture's size on the canvas at 100%
    double fitScale() const;     // canvas pixels per picture pixel in the fit view
    QRectF visiblePictureRect() const;
    void setPan(QPointF pan);
    void centrePan();
    void moveDivider(double by);
    void updateControls();

    PreviewResult m_result;
    Zoom m_zoom = Zoom::Fit;
    Compare m_compare = Compare::After;
    double m_divider = 0.5;
    QPointF m_pan;

    PreviewCanvas* m_canvas = nullptr;
    bool m_busy = false;
    bool m_busySignShown = false;
    int m_busyTurn = 0;  // the busy sign's turning, in twelfths

    QAction* m_fitAction = nullptr;
    QAction* m_actualAction = nullptr;
    QAction* m_beforeAction = nullptr;
    QAction* m_splitAction = nullptr;
    QAction* m_histogramAction = nullptr;
    QToolButton* m_fitButton = nullptr;
    QToolButton* m_actualButton = nullptr;
    QToolButton* m_beforeButton = nullptr;
    QToolButton* m_splitButton = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_captionLabel = nullptr;
    PreviewHistogramWidget* m_histogram = nullptr;
    QTimer* m_busyDelay = nullptr;
    QTimer* m_busyTurner = nullptr;
    QLabel* m_noticeLabel = nullptr;  // the result's notice, beside the zoom
};
