// SPDX-License-Identifier: Apache-2.0
#include "preview_view.h"

#include "preview_histogram.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// How near the pointer must be to the divider to take hold of it.
constexpr double kDividerGrip = 6;
// A neutral background, so that it does not tint how the colours look.
const QColor kBackground(64, 64, 64);
// Also the colour of the divider's light line and of the arrows on its handle.
const QColor kTextColour(225, 225, 225);
// A click moves the pointer less than this; more is a drag.
constexpr double kClickSlack = 4;
// The busy sign shows once a decode takes this long: a quick one does not flicker.
constexpr int kBusySignDelayMs = 150;

// The picture's caption: on a line of its own under the picture, so that the
// buttons never squeeze it; a name longer than the line loses its middle,
// and the whole path is in the tool tip.
class CaptionLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole caption beside the shown one, so that a wider label can bring back what a
    // narrow one had cut.
    void setCaption(const QString& caption)
    {
        m_caption = caption;
        elide();
    }
    QString caption() const { return m_caption; }

protected:
    // The room has changed, so the text is cut anew from the whole caption, not from the one cut
    // before.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(m_caption, Qt::ElideMiddle, contentsRect().width())); }
    QString m_caption;
};

}  // namespace

// The picture area: draws the picture and takes the mouse and keys.
class PreviewCanvas : public QWidget {
public:
    explicit PreviewCanvas(PreviewView* view) : QWidget(view), m_view(view)
    {
        setObjectName(QStringLiteral("previewCanvas"));
        setFocusPolicy(Qt::StrongFocus);
        // Move events are needed with no button down too: the cursor shows beforehand what a press
        // would take hold of.
        setMouseTracking(true);
        setMinimumSize(64, 48);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Qt does not erase the background, so paintEvent() must fill the whole area, which it
        // does first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    // The pan is brought within the new limits before viewResized() goes out, so that whoever
    // answers it reads a part in view that fits the new size.
    void resizeEvent(QResizeEvent*) override
    {
        m_view->setPan(m_view->m_pan);
        m_view->updateControls();  // the fit view's percentage
        emit m_view->viewResized();
    }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the left button took hold of. None also covers a press that took hold of nothing and
    // may still turn out to be a click.
    enum class Drag { None, Divider, Pan };
    // Only the horizontal distance counts, so the divider can be taken at any height, not just at
    // its handle.
    bool nearDivider(QPointF at) const
    {
        return m_view->m_compare == PreviewView::Compare::Split && m_view->showsPicture()
               && std::abs(at.x() - m_view->dividerX()) <= kDividerGrip;
    }
    // One direction larger than the canvas is enough; setPan() holds the other one at 0.
    bool canPan() const
    {
        const QSizeF picture = m_view->pictureSize();
        return m_view->m_zoom == PreviewView::Zoom::Actual && m_view->showsPicture()
               && (picture.width() > width() || picture.height() > height());
    }
    void drawLabel(QPainter& painter, const QString& text, const QRectF& area, Qt::Alignment corner);
    void drawConverted(QPainter& painter, const QRectF& target);
    void drawBusySign(QPainter& painter);

    // Result, zoom, pan and divider live in the view; the canvas reads them there and keeps only
    // the state of a drag.
    PreviewView* m_view;
    Drag m_drag = Drag::None;
    // Pointer and pan at the press. A drag is reckoned from these and not from step to step, so a
    // pointer that overshoots an edge and comes back finds the picture where it left it.
    QPointF m_dragStart;
    QPointF m_panAtStart;
};

// Draws the text on a dark translucent box in a top corner of `area`: the right one with
// AlignRight, else the left. A box wider than the area is left out, so in the split view a label
// vanishes once the divider leaves its side too narrow.
void PreviewCanvas::drawLabel(QPainter& painter, const QString& text, const QRectF& area, Qt::Alignment corner)
{
    const QFontMetricsF metrics(font());
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    if (size.width() > area.width())
        return;
    QPointF topLeft(area.left() + 6, area.top() + 6);
    if (corner & Qt::AlignRight)
        topLeft.setX(area.right() - 6 - size.width());
    const QRectF box(topLeft, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawRoundedRect(box, 3, 3);
    painter.setPen(kTextColour);
    painter.drawText(box, Qt::AlignCenter, text);
}

// Twelve spokes turning, in the top right corner, while a picture decodes.
void PreviewCanvas::drawBusySign(QPainter& painter)
{
    if (!m_view->m_busySignShown)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() - 22, 22);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 150));
    painter.drawEllipse(centre, 16, 16);
    for (int spoke = 0; spoke < 12; ++spoke) {
        // How many steps ago the bright spoke was here; adding 12 keeps the remainder from going
        // negative. At turn 3, spoke 3 has age 0 and alpha 255, spoke 2 age 1 and alpha 237, spoke
        // 4 age 11 and alpha 57: a tail fading behind the turn.
        const int age = (m_view->m_busyTurn - spoke + 12) % 12;
        painter.setPen(QPen(QColor(225, 225, 225, 255 - age * 18), 2, Qt::SolidLine, Qt::RoundCap));
        const double angle = spoke * M_PI / 6;
        // Spoke 0 points up and the others follow clockwise, as y grows downwards: spoke 3, at 90
        // degrees, points right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * 6, centre + direction * 11);
    }
    painter.restore();
}

// The converted picture may be a part of the original (at 100%): it goes at its
// place; the rest of the picture stays background until its part arrives.
void PreviewCanvas::drawConverted(QPainter& painter, const QRectF& target)
{
    const PreviewResult& result = m_view->m_result;
    const QSizeF original = QSizeF(result.original.size());
    // The converted picture covers the whole original, so it fills the target without any
    // reckoning of its place.
    if (result.convertedOrigin.isNull() && QSizeF(result.converted.size()) == original) {
        painter.drawImage(target, result.converted, QRectF(result.converted.rect()));
        return;
    }
    // Canvas pixels for each pixel of the original. With an original 4000 wide on a target of 2000
    // the factor is 0.5, and a part that begins at x 800 is drawn 400 from the target's left edge.
    const double sx = target.width() / original.width();
    const double sy = target.height() / original.height();
    const QRectF part(target.left() + result.convertedOrigin.x() * sx, target.top() + result.convertedOrigin.y() * sy,
                      result.converted.width() * sx, result.converted.height() * sy);
    painter.fillRect(target, kBackground);
    painter.drawImage(part, result.converted, QRectF(result.converted.rect()));
}

// Paints from back to front: background, picture or text, labels and divider, busy sign, focus
// frame.
void PreviewCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    // The busy sign is drawn on this path too, since the first picture decodes while there is none
    // to show.
    if (!m_view->showsPicture()) {
        painter.setPen(kTextColour);
        painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, m_view->shownText());
        drawBusySign(painter);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const PreviewResult& result = m_view->m_result;
    // The target is the whole picture and may reach beyond the canvas at 100%. Labels and divider
    // go by the visible part instead, so they stay in sight however far the picture is panned.
    const QRectF target = m_view->pictureRect();
    const QRectF visible = m_view->visiblePictureRect();
    switch (m_view->m_compare) {
    case PreviewView::Compare::After:
        drawConverted(painter, target);
        drawLabel(painter, QStringLiteral("After"), visible, Qt::AlignLeft);
        break;
    case PreviewView::Compare::Before:
        painter.drawImage(target, result.original, QRectF(result.original.rect()));
        drawLabel(painter, QStringLiteral("Before"), visible, Qt::AlignLeft);
        break;
    case PreviewView::Compare::Split: {
        // Both pictures are drawn onto the same target and only clipped differently, so the
        // details on either side of the divider line up.
        const double x = m_view->dividerX();
        const QRectF left(visible.left(), visible.top(), x - visible.left(), visible.height());
        const QRectF right(x, visible.top(), visible.right() - x, visible.height());
        painter.save();
        painter.setClipRect(left);
        painter.drawImage(target, result.original, QRectF(result.original.rect()));
        painter.restore();
        painter.save();
        painter.setClipRect(right);
        drawConverted(painter, target);
        // Drops the clip again: the labels, the line and the handle lie over both sides.
        painter.restore();
        drawLabel(painter, QStringLiteral("Before"), left, Qt::AlignLeft);
        drawLabel(painter, QStringLiteral("After"), right, Qt::AlignRight);
        // The divider: a light line with a dark edge, seen on any picture,
        // and a round handle in its middle.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 160), 3));
        painter.drawLine(QPointF(x, visible.top()), QPointF(x, visible.bottom()));
        painter.setPen(QPen(kTextColour, 1));
        painter.drawLine(QPointF(x, visible.top()), QPointF(x, visible.bottom()));
        const QPointF middle(x, visible.center().y());
        painter.setBrush(QColor(0, 0, 0, 160));
        painter.drawEllipse(middle, kDividerGrip + 2, kDividerGrip + 2);
        painter.setPen(QPen(kTextColour, 1.5));
        painter.drawLine(middle + QPointF(-3, -3), middle + QPointF(-6, 0));
        painter.drawLine(middle + QPointF(-6, 0), middle + QPointF(-3, 3));
        painter.drawLine(middle + QPointF(3, -3), middle + QPointF(6, 0));
        painter.drawLine(middle + QPointF(6, 0), middle + QPointF(3, 3));
        break;
    }
    }
    drawBusySign(painter);
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1));
        painter.setBrush(Qt::NoBrush);
        // An outline one pixel wide is drawn along the right and bottom edges of the rectangle's
        // size, so without the -1 those two sides would fall outside the canvas.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

// Begins a drag of the divider or of the picture. The divider is tried first, since at 100% the
// picture beneath it could often be panned as well and the divider could then not be taken. When
// neither applies, the drag stays None and the release decides about a click.
void PreviewCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_dragStart = event->position();
    m_panAtStart = m_view->m_pan;
    if (nearDivider(event->position()))
        m_drag = Drag::Divider;
    else if (canPan()) {
        m_drag = Drag::Pan;
        setCursor(Qt::ClosedHandCursor);
    }
}

void PreviewCanvas::mouseMoveEvent(QMouseEvent* event)
{
    switch (m_drag) {
    case Drag::Divider: {
        // The divider is kept as a share of the visible picture: with that part starting at 100
        // and 400 wide, a pointer at 300 gives 0.5. Positions beyond the ends are limited by
        // setDividerPosition().
        const QRectF visible = m_view->visiblePictureRect();
        if (visible.width() > 0)
            m_view->setDividerPosition((event->position().x() - visible.left()) / visible.width());
        break;
    }
    case Drag::Pan:
        // The picture follows the pointer, so the pan runs against it: from a pan of 200, a move
        // of 30 to the right gives 170.
        m_view->setPan(m_panAtStart - (event->position() - m_dragStart));
        break;
    case Drag::None:
        if (nearDivider(event->position()))
            setCursor(Qt::SplitHCursor);
        else if (canPan())
            setCursor(Qt::OpenHandCursor);
        else
            unsetCursor();
        break;
    }
}

void PreviewCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Compares the places of press and release; the way between them does not count.
    const bool click = QLineF(event->position(), m_dragStart).length() < kClickSlack;
    // A press that took the divider is no click, even if the pointer did not move, so letting go
    // of the divider does not zoom.
    if (m_drag == Drag::None && click && m_view->m_zoom == PreviewView::Zoom::Fit && m_view->showsPicture()
        && m_view->pictureRect().contains(event->position())) {
        // A click on the fitted picture shows that place at 100%.
        m_view->zoomAbout(PreviewView::Zoom::Actual, event->position());
    }
    if (m_drag != Drag::None) {
        // Must come before the call below: with the drag still set, mouseMoveEvent() would move
        // the divider or the picture once more instead of choosing the cursor.
        m_drag = Drag::None;
        mouseMoveEvent(event);  // the cursor for where the pointer is now
    }
}

void PreviewCanvas::wheelEvent(QWheelEvent* event)
{
    if ((event->modifiers() & Qt::ControlModifier) && m_view->showsPicture()) {
        // Ctrl+wheel zooms about the pointer: up to 100%, down to the fit view.
        const int notches = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->pixelDelta().y();
        // Only the sign counts, as there are just two zoom steps. Turning further in the same
        // direction changes nothing, yet the event is accepted and does not scroll a widget around
        // the view.
        if (notches > 0 && m_view->m_zoom == PreviewView::Zoom::Fit)
            m_view->zoomAbout(PreviewView::Zoom::Actual, event->position());
        else if (notches < 0 && m_view->m_zoom == PreviewView::Zoom::Actual)
            m_view->zoomAbout(PreviewView::Zoom::Fit, event->position());
        event->accept();
        return;
    }
    // With nothing to pan, the wheel is left to the widget's default handling, so that a parent
    // may scroll.
    if (!canPan())
        return QWidget::wheelEvent(event);
    QPointF by = event->pixelDelta();
    // Devices without pixel steps report eighths of a degree: a usual notch of 120 is 15 degrees,
    // and 15 * 20 / 15 makes 20 pixels.
    if (by.isNull())
        by = QPointF(event->angleDelta()) / 8.0 * 20 / 15;  // 20 pixels per notch
    // Swapping the axes lets a plain vertical wheel move the picture sideways while Shift is held.
    if (event->modifiers() & Qt::ShiftModifier)
        by = QPointF(by.y(), by.x());
    m_view->setPan(m_view->m_pan - by);
    event->accept();
}

void PreviewCanvas::keyPressEvent(QKeyEvent* event)
{
    const bool split = m_view->m_compare == PreviewView::Compare::Split;
    const bool horizontal = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right;
    // Every other key gets +1 here as well, but is turned away by the check that follows.
    const double sign = event->key() == Qt::Key_Left || event->key() == Qt::Key_Up ? -1 : 1;
    if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right && event->key() != Qt::Key_Up
        && event->key() != Qt::Key_Down)
        return QWidget::keyPressEvent(event);
    // Shift+Left/Right, or Left/Right where there is nothing to pan sideways,
    // moves the divider; the arrows pan the 100% view by a tenth of the area.
    if (split && horizontal && ((event->modifiers() & Qt::ShiftModifier) || !canPan())) {
        // Five hundredths of the visible picture's width for each key press.
        m_view->moveDivider(sign * 0.05);
    } else if (canPan()) {
        const QPointF by = horizontal ? QPointF(sign * width() / 10.0, 0) : QPointF(0, sign * height() / 10.0);
        m_view->setPan(m_view->m_pan + by);
    } else {
        // An arrow key that has nothing to move goes on to the default handling instead of being
        // swallowed.
        return QWidget::keyPressEvent(event);
    }
    event->accept();
}

// ---------------------------------------------------------------- the view

PreviewView::PreviewView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("previewView"));
    m_canvas = new PreviewCanvas(this);

    // One action a command: the button and the View menu share it, its key
    // and its check.
    auto command = [this](const char* name, const QString& text, const QKeySequence& key, const QString& tip) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setCheckable(true);
        action->setShortcut(key);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(tip, key.toString(QKeySequence::NativeText)));
        return action;
    };
    auto button = [this](const char* name, QAction* action) {
        auto* b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setDefaultAction(action);
        b->setFocusPolicy(Qt::StrongFocus);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return b;
    };
    m_fitAction = command("previewFitAction", QStringLiteral("&Fit"), QKeySequence(Qt::CTRL | Qt::Key_0),
                          QStringLiteral("Show the whole picture"));
    m_actualAction = command("previewActualAction", QStringLiteral("&100%"), QKeySequence(Qt::CTRL | Qt::Key_1),
                             QStringLiteral("Show every pixel; drag to move the picture"));
    m_beforeAction = command("previewBeforeAction", QStringLiteral("&Before"), QKeySequence(Qt::CTRL | Qt::Key_B),
                             QStringLiteral("Show the original picture instead of the corrected one"));
    m_splitAction = command("previewSplitAction", QStringLiteral("&Split"), QKeySequence(Qt::CTRL | Qt::Key_D),
                            QStringLiteral("Original left of the divider, corrected right of it; drag the divider"));
    m_histogramAction = command("previewHistogramAction", QStringLiteral("Show &Histogram"),
                                QKeySequence(Qt::CTRL | Qt::Key_H),
                                QStringLiteral("The histogram of the corrected picture, with its clipping"));
    // Set before toggled() is connected below, so the starting state sends no
    // histogramShownChanged().
    m_histogramAction->setChecked(true);
    m_fitButton = button("previewFitButton", m_fitAction);
    m_actualButton = button("previewActualButton", m_actualAction);
    m_beforeButton = button("previewBeforeButton", m_beforeAction);
    m_splitButton = button("previewSplitButton", m_splitAction);
    // Button captions without the menus' mnemonics.
    m_fitButton->setText(QStringLiteral("Fit"));
    m_actualButton->setText(QStringLiteral("100%"));
    m_beforeButton->setText(QStringLiteral("Before"));
    m_splitButton->setText(QStringLiteral("Split"));
    m_zoomLabel = new QLabel(this);
    m_zoomLabel->setObjectName(QStringLiteral("previewZoomLabel"));
    // Room for the longest zoom caption, so that the bar never cuts it.
    m_zoomLabel->setMinimumWidth(m_zoomLabel->fontMetrics().horizontalAdvance(QStringLiteral("Fit (100%)")) + 2);
    m_captionLabel = new CaptionLabel(this);
    m_captionLabel->setObjectName(QStringLiteral("previewCaptionLabel"));
    // The width the text would like is ignored: a long name cannot widen the window, and cutting
    // the text does not set off a new layout.
    m_captionLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // As high with a caption as without, so that the picture's area stays.
    m_captionLabel->setFixedHeight(m_captionLabel->fontMetrics().height() + 2);
    m_captionLabel->setAlignment(Qt::AlignCenter);
    m_histogram = new PreviewHistogramWidget(this);
    // The histogram's command works where the buttons are not.
    addAction(m_histogramAction);
    // In the bar rather than above the picture, so that it never changes the
    // picture's area; a long one is cut, and whole in its tool tip.
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("previewNotice"));
    m_noticeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    // triggered() comes from the user's use of a command and not from setChecked(), so
    // updateControls() can set the checks without calling back into these setters.
    connect(m_fitAction, &QAction::triggered, this, [this] { setZoom(Zoom::Fit); });
    connect(m_actualAction, &QAction::triggered, this, [this] { setZoom(Zoom::Actual); });
    // Used a second time, Before returns to the corrected picture; Split below does the same.
    connect(m_beforeAction, &QAction::triggered, this,
            [this] { setCompare(m_compare == Compare::Before ? Compare::After : Compare::Before); });
    connect(m_splitAction, &QAction::triggered, this,
            [this] { setCompare(m_compare == Compare::Split ? Compare::After : Compare::Split); });
    // toggled() rather than triggered(), because setHistogramShown() changes the check from code
    // and the widget has to follow that too.
    connect(m_histogramAction, &QAction::toggled, this, [this](bool shown) {
        m_histogram->setVisible(shown);
        emit histogramShownChanged(shown);
    });

    m_busyDelay = new QTimer(this);
    m_busyDelay->setSingleShot(true);
    m_busyDelay->setInterval(kBusySignDelayMs);
    m_busyTurner = new QTimer(this);
    // Twelve steps of 80 ms make a full turn in just under a second.
    m_busyTurner->setInterval(80);
    connect(m_busyDelay, &QTimer::timeout, this, [this] {
        m_busySignShown = m_busy;
        if (m_busySignShown)
            m_busyTurner->start();
        m_canvas->update();
    });
    connect(m_busyTurner, &QTimer::timeout, this, [this] {
        m_busyTurn = (m_busyTurn + 1) % 12;
        // Repaints just the corner of the sign, not the whole picture, at each step. The disc, of
        // radius 16 about a point 22 from the top and right edges, reaches 38 pixels in and so
        // fits into these 40.
        m_canvas->update(QRect(m_canvas->width() - 40, 0, 40, 40));
    });

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->addWidget(m_fitButton);
    bar->addWidget(m_actualButton);
    bar->addSpacing(6);
    bar->addWidget(m_zoomLabel);
    bar->addSpacing(6);
    bar->addWidget(m_noticeLabel, 1);
    bar->addWidget(m_beforeButton);
    bar->addWidget(m_splitButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_histogram);
    layout->addWidget(m_captionLabel);
    layout->addLayout(bar);
    setTabOrder(m_canvas, m_fitButton);
    // Comes last, because it writes to the actions, labels and canvas made above.
    updateControls();
}

QString PreviewView::emptyHint() { return QStringLiteral("Add pictures to see a preview"); }

QWidget* PreviewView::canvas() const { return m_canvas; }

void PreviewView::setResult(const PreviewResult& result)
{
    // Asked before m_result is replaced: it compares the new result with the picture shown until
    // now.
    const bool samePicture = result.imagePath == m_result.imagePath && showsPicture();
    m_result = result;
    if (!samePicture)
        centrePan();
    // The same picture keeps its place, as when the sharp version follows a draft, but the pan is
    // limited again in case the size differs.
    setPan(m_pan);
    // A message or a cleared preview also empties the histogram, so that no curves of an earlier
    // picture stay behind.
    m_histogram->setHistogram(showsPicture() ? result.histogram : PreviewHistogram{});
    updateControls();
}

QString PreviewView::pictureCaption() const
{
    if (!showsPicture())
        return QString();
    return QStringLiteral("%1  %2 \u00d7 %3")
        .arg(QFileInfo(m_result.imagePath).fileName())
        .arg(m_result.fullSize.width())
        .arg(m_result.fullSize.height());
}

// Changes the zoom so that the point of the picture under `at` stays there, as far as the
// picture's edges allow. Without a picture, or without a change of zoom, there is no point to hold
// and setZoom() does the work.
void PreviewView::zoomAbout(Zoom zoom, QPointF at)
{
    if (!showsPicture() || zoom == m_zoom) {
        setZoom(zoom);
        return;
    }
    // The point of the picture under `at`, as a share of its width and height.
    const QRectF before = pictureRect();
    // A point beside the picture counts as the nearest edge.
    const QPointF share(std::clamp((at.x() - before.left()) / before.width(), 0.0, 1.0),
                        std::clamp((at.y() - before.top()) / before.height(), 0.0, 1.0));
    // Set directly, since setZoom() would centre the pan.
    m_zoom = zoom;
    const QSizeF picture = pictureSize();
    // A picture 4000 wide, fitted to 800 from x 0 and clicked at 200, has the share 0.25; at 100%
    // that point lies at 1000, so a pan of 800 puts it back under the pointer.
    setPan(QPointF(share.x() * picture.width() - at.x(), share.y() * picture.height() - at.y()));
    updateControls();
    emit zoomChanged(zoom);
}

void PreviewView::setBusy(bool busy)
{
    // Being told again that work is under way does not restart the delay: it runs from the first
    // call, so a quick series of requests cannot put the sign off for ever.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        m_busyDelay->start();
        return;
    }
    // Work that ends within the delay stops the timer before it fires, and the sign is not shown
    // at all.
    m_busyDelay->stop();
    m_busyTurner->stop();
    m_busySignShown = false;
    m_canvas->update();
}

// Goes through the action, so that the menu's check, the widget and the signal change together.
void PreviewView::setHistogramShown(bool shown) { m_histogramAction->setChecked(shown); }

bool PreviewView::isHistogramShown() const { return m_histogramAction->isChecked(); }

// An empty result blanks picture, histogram, caption and notice; zoom, comparison and divider stay
// as they were set.
void PreviewView::clear() { setResult(PreviewResult{}); }

// A message outranks the pictures, and both pictures must be there because the split view draws
// the two of them.
bool PreviewView::showsPicture() const
{
    return m_result.message.isEmpty() && !m_result.converted.isNull() && !m_result.original.isNull();
}

QString PreviewView::shownText() const
{
    if (showsPicture())
        return QString();
    if (!m_result.message.isEmpty())
        return m_result.message;
    return emptyHint();
}

void PreviewView::setZoom(Zoom zoom)
{
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    // Choosing the zoom already in use leaves a panned picture where it is.
    if (changed)
        centrePan();
    // Needed without a change too: using a checkable action has already flipped its check, and
    // this puts it right.
    updateControls();
    if (changed)
        emit zoomChanged(zoom);
}

// No signal goes out: the result holds both pictures, so another comparison takes just a repaint.
void PreviewView::setCompare(Compare compare)
{
    m_compare = compare;
    updateControls();
}

void PreviewView::setDividerPosition(double position)
{
    m_divider = std::clamp(position, 0.0, 1.0);
    m_canvas->update();
}

void PreviewView::moveDivider(double by) { setDividerPosition(m_divider + by); }

// The picture's size at 100% in the canvas's logical pixels, one picture pixel to a device pixel:
// 4000 pixels at a ratio of 2 are 2000 wide. It goes by the full size, so a reduced decode takes
// up the same place, and by the converted picture where that size is not known.
QSizeF PreviewView::pictureSize() const
{
    QSize full = m_result.fullSize;
    if (!full.isValid() || full.isEmpty())
        full = m_result.converted.size();
    return QSizeF(full) / m_canvas->devicePixelRatioF();
}

// The tighter direction decides: 2000 x 1500 in an area of 800 x 500 gives the smaller of 0.4 and
// 0.333. An empty picture gives 1, which avoids dividing by zero.
double PreviewView::fitScale() const
{
    const QSizeF picture = pictureSize();
    if (picture.isEmpty())
        return 1;
    // Never larger than 100%: a small picture keeps its pixels.
    return std::min({1.0, m_canvas->width() / picture.width(), m_canvas->height() / picture.height()});
}

QRectF PreviewView::pictureRect() const
{
    if (!showsPicture())
        return QRectF();
    const QSizeF area = m_canvas->size();
    const QSizeF size = m_zoom == Zoom::Fit ? pictureSize() * fitScale() : pictureSize();
    // Centred where the picture is smaller than the area, else scrolled.
    const double left = size.width() <= area.width() ? (area.width() - size.width()) / 2 : -m_pan.x();
    // Each direction is settled for itself, so a wide panorama can scroll sideways while it stays
    // centred vertically.
    const double top = size.height() <= area.height() ? (area.height() - size.height()) / 2 : -m_pan.y();
    return QRectF(QPointF(left, top), size);
}

QRectF PreviewView::visiblePictureRect() const { return pictureRect().intersected(QRectF(m_canvas->rect())); }

// Measured along the visible part, so the divider stays in sight while the picture is panned
// beneath it.
double PreviewView::dividerX() const
{
    const QRectF visible = visiblePictureRect();
    return visible.left() + m_divider * visible.width();
}

// The one place that writes the pan, so the limits hold for drags, wheel, keys and resizing alike.
// A picture 2000 wide on a canvas of 800 may be panned from 0 to 1200; a direction that fits stays
// at 0.
void PreviewView::setPan(QPointF pan)
{
    const QSizeF picture = pictureSize();
    const double maxX = std::max(0.0, picture.width() - m_canvas->width());
    const double maxY = std::max(0.0, picture.height() - m_canvas->height());
    const QPointF before = m_pan;
    m_pan = QPointF(std::clamp(pan.x(), 0.0, maxX), std::clamp(pan.y(), 0.0, maxY));
    m_canvas->update();
    // Silent when the pan was already at the limit, and in the fit view, where the part in view
    // does not depend on it.
    if (m_pan != before && m_zoom == Zoom::Actual)
        emit panned();
}

// The part of the picture now on the canvas, in the picture's own pixels, for asking just that
// part to be converted. It is empty in the fit view and while no picture or no full size is known.
QRect PreviewView::visibleImagePixels() const
{
    if (m_zoom != Zoom::Actual || !showsPicture() || m_result.fullSize.isEmpty())
        return QRect();
    const QRectF target = pictureRect();
    const QRectF visible = visiblePictureRect();
    if (target.isEmpty() || visible.isEmpty())
        return QRect();
    // Canvas pixels to the picture's own pixels.
    const double sx = m_result.fullSize.width() / target.width();
    const double sy = m_result.fullSize.height() / target.height();
    const QRectF inPicture((visible.left() - target.left()) * sx, (visible.top() - target.top()) * sy,
                           visible.width() * sx, visible.height() * sy);
    // Rounded outwards, so that pixels partly in view count: a left edge at 200.6 becomes 200. The
    // intersection takes off what the rounding adds beyond the picture.
    return inPicture.toAlignedRect().intersected(QRect(QPoint(0, 0), m_result.fullSize));
}

// A direction smaller than the canvas gives a negative value here, which setPan() turns into 0.
void PreviewView::centrePan()
{
    const QSizeF picture = pictureSize();
    setPan(QPointF((picture.width() - m_canvas->width()) / 2, (picture.height() - m_canvas->height()) / 2));
}

QString PreviewView::zoomCaption() const
{
    if (!showsPicture())
        return QString();
    if (m_zoom == Zoom::Actual)
        return QStringLiteral("100%");
    return QStringLiteral("Fit (%1%)").arg(qRound(fitScale() * 100));
}

// A fit view is converted for the screen's real pixels: a canvas 800 wide at a ratio of 1.5 asks
// for 1200.
QSize PreviewView::viewSizeInDevicePixels() const
{
    const double ratio = m_canvas->devicePixelRatioF();
    return QSize(qRound(m_canvas->width() * ratio), qRound(m_canvas->height() * ratio));
}

// Brings the checks, captions and notice in line with the state; the methods that change zoom,
// comparison or result call it afterwards.
void PreviewView::updateControls()
{
    m_fitAction->setChecked(m_zoom == Zoom::Fit);
    m_actualAction->setChecked(m_zoom == Zoom::Actual);
    m_beforeAction->setChecked(m_compare == Compare::Before);
    m_splitAction->setChecked(m_compare == Compare::Split);
    m_zoomLabel->setText(zoomCaption());
    // The cast holds because the constructor puts a CaptionLabel there; anything else stored in
    // that member would break it.
    static_cast<CaptionLabel*>(m_captionLabel)->setCaption(pictureCaption());
    m_captionLabel->setToolTip(showsPicture() ? m_result.imagePath : QString());
    // The notice belongs to the picture, so it goes when a message or the hint takes the picture's
    // place.
    const QString notice = showsPicture() ? m_result.notice : QString();
    m_noticeLabel->setText(notice);
    m_noticeLabel->setToolTip(notice);
    m_canvas->update();
}
