// SPDX-License-Identifier: Apache-2.0
#include "preview_histogram.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Fills the whole widget before anything else is drawn; a lighter shade of it stands for a
// clipping mark that is not lit.
const QColor kBackground(48, 48, 48);
const QColor kTextColour(225, 225, 225);
// Marks of clipping: cold for lost shadows, hot for lost highlights.
const QColor kShadowMark(70, 140, 255);
const QColor kHighlightMark(255, 70, 60);

// Words the clipping at one end as a percentage of all pixels, with the channel value it happens
// at: 12 of 3000 pixels at 0 give "0.4% at 0".
QString shareText(quint64 count, quint64 pixels, int value)
{
    // An empty histogram has no share to tell, and the division below needs pixels.
    if (pixels == 0)
        return QString();
    const double percent = 100.0 * double(count) / double(pixels);
    // A few clipped pixels read "<0.1%", not "0.0%": they are there.
    const QString share = count > 0 && percent < 0.05 ? QStringLiteral("<0.1") : QString::number(percent, 'f', 1);
    // The percent sign after the first placeholder has no digit behind it, so arg() leaves it in
    // the text.
    return QStringLiteral("%1% at %2").arg(share).arg(value);
}

}  // namespace

PreviewHistogramWidget::PreviewHistogramWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("previewHistogram"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt no longer erases the background, so paintEvent() has to cover every pixel itself, also
    // without a histogram.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(QStringLiteral("Histogram of the corrected picture; the marks at its ends show how much is clipped "
                              "to black (left) and to white (right)"));
}

void PreviewHistogramWidget::setHistogram(const PreviewHistogram& histogram)
{
    m_histogram = histogram;
    update();
}

QString PreviewHistogramWidget::shadowsText() const
{
    return shareText(m_histogram.shadowsClipped, m_histogram.pixels, 0);
}

QString PreviewHistogramWidget::highlightsText() const
{
    return shareText(m_histogram.highlightsClipped, m_histogram.pixels, 255);
}

void PreviewHistogramWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (m_histogram.pixels == 0)
        return;
    constexpr int kMarkWidth = 6;
    // Leaves each mark its 6 pixels and one more as a gap: a widget 256 wide has 242 for the
    // curves.
    const QRectF area = QRectF(rect()).adjusted(kMarkWidth + 1, 2, -kMarkWidth - 1, -2);
    // The ends are left out of the scale: a clipped end would flatten the
    // rest; the marks tell of them instead.
    quint32 highest = 1;
    // One scale for the three channels, so that their heights can be compared.
    for (int v = 1; v < 255; ++v)
        highest = std::max({highest, m_histogram.red[v], m_histogram.green[v], m_histogram.blue[v]});
    const auto curve = [&](const std::array<quint32, 256>& counts) {
        QPainterPath path(QPointF(area.left(), area.bottom()));
        for (int v = 0; v < 256; ++v) {
            // The end values were left out of `highest` and may exceed it: 5000 pixels at 255
            // against a highest of 1000 are cut to the full height.
            const double share = std::min(1.0, double(counts[v]) / highest);
            path.lineTo(area.left() + area.width() * (v + 0.5) / 256, area.bottom() - area.height() * share);
        }
        path.lineTo(area.right(), area.bottom());
        path.closeSubpath();
        return path;
    };
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);  // where all three meet, grey
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(150, 30, 30));
    painter.drawPath(curve(m_histogram.red));
    painter.setBrush(QColor(30, 150, 30));
    painter.drawPath(curve(m_histogram.green));
    painter.setBrush(QColor(30, 30, 150));
    painter.drawPath(curve(m_histogram.blue));
    // Back to plain painting, or the marks and texts would be added to the colours beneath them.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::Antialiasing, false);

    // The marks: a bar at each end, lit where pixels are clipped, with its share.
    const QRectF left(0, 0, kMarkWidth, height()), right(width() - kMarkWidth, 0, kMarkWidth, height());
    // One clipped pixel is enough to light a mark, even where its share reads "<0.1%".
    painter.fillRect(left, m_histogram.shadowsClipped > 0 ? kShadowMark : kBackground.lighter(130));
    painter.fillRect(right, m_histogram.highlightsClipped > 0 ? kHighlightMark : kBackground.lighter(130));
    painter.setPen(kTextColour);
    const QRectF text = area.adjusted(4, 2, -4, -2);
    if (m_histogram.shadowsClipped > 0)
        painter.drawText(text, Qt::AlignLeft | Qt::AlignTop, shadowsText());
    if (m_histogram.highlightsClipped > 0)
        painter.drawText(text, Qt::AlignRight | Qt::AlignTop, highlightsText());
}
