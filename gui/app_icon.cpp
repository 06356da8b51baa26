// SPDX-License-Identifier: Apache-2.0
#include "app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The same picture as resources/tinctora.svg, on a 64-unit square.
QPixmap paintIcon(int size)
{
    // Only the bitmap is made at the asked size; the scale below lets the shapes keep their
    // 64-unit coordinates. At size 16 the factor is 0.25, so a circle of radius 14 comes out 3.5
    // pixels wide in radius.
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, and the rounded square leaves its corners unpainted.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2b, 0x2f, 0x36));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    auto circle = [&p](double cx, double cy, QColor colour, double opacity) {
        colour.setAlphaF(opacity);
        p.setBrush(colour);
        p.drawEllipse(QPointF(cx, cy), 14, 14);
    };
    circle(25, 26, QColor(0xe0, 0x36, 0x2c), 0.85);
    circle(39, 26, QColor(0x3a, 0xb5, 0x4a), 0.75);
    circle(32, 38, QColor(0x2f, 0x6f, 0xe0), 0.75);
    QPainterPath corner;
    corner.moveTo(44, 62);
    corner.lineTo(62, 44);
    corner.lineTo(62, 52);
    corner.quadTo(62, 62, 52, 62);
    corner.closeSubpath();
    p.fillPath(corner, QColor(0xf4, 0xf1, 0xe8));
    return pixmap;
}

}  // namespace

QIcon tinctoraIcon()
{
    QIcon icon(QStringLiteral(":/tinctora.svg"));
    // An icon made from a file name isn't null even when nothing can render it, so a trial pixmap
    // is the test.
    if (!icon.pixmap(32, 32).isNull())
        return icon;
    QIcon drawn;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(paintIcon(size));
    return drawn;
}
