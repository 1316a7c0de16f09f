/*
 * Paints the icon back to front with one QPainter: folder back, front flap, then arrow, each
 * covering part of what lies beneath. Pen and brush carry over from shape to shape until replaced.
 */
#include "apps/window/LoadFileIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace isp::window {

QImage loadFileIconImage() {
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor outline(120, 80, 0);
    // Back of the folder with its tab.
    QPainterPath back;
    back.moveTo(2, 9);
    back.lineTo(2, 27);
    back.lineTo(28, 27);
    back.lineTo(28, 11);
    back.lineTo(14, 11);
    back.lineTo(12, 8);
    back.lineTo(3, 8);
    back.closeSubpath();
    p.setPen(QPen(outline, 1));
    p.setBrush(QColor(230, 170, 40));
    p.drawPath(back);
    // Front flap, a little lighter and slanted.
    QPainterPath front;
    front.moveTo(2, 27);
    front.lineTo(6, 15);
    front.lineTo(31, 15);
    front.lineTo(28, 27);
    front.closeSubpath();
    // Only the brush changes; the flap keeps the outline pen set for the back.
    p.setBrush(QColor(255, 205, 80));
    p.drawPath(front);
    // The down arrow into the folder.
    QPainterPath arrow;
    arrow.moveTo(15, 1);
    arrow.lineTo(21, 1);
    arrow.lineTo(21, 11);
    arrow.lineTo(25, 11);
    // The tip at y = 20 lies below the flap's top edge at y = 15, so the arrow overlaps the flap.
    arrow.lineTo(18, 20);
    arrow.lineTo(11, 11);
    arrow.lineTo(15, 11);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 70, 0), 1));
    p.setBrush(QColor(40, 170, 40));
    p.drawPath(arrow);
    return image;
}

// QPixmap needs a running QGuiApplication; the QImage function above does not.
QIcon loadFileIcon() { return QIcon(QPixmap::fromImage(loadFileIconImage())); }

}  // namespace isp::window
