// SPDX-License-Identifier: MIT
#include "mappicture.h"

#include "platform/raster/bitmap.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kartimo {

namespace {

// The picture's pixel under the pointer. At a scale other than 1 the window system gives the
// position of the screen pixel under the pointer in the picture's pixels, which lie between
// them; the picture's pixel shown there is the one that holds that screen pixel's centre.
// The position is taken in the window, where Qt keeps its fraction, less the picture's place in
// the window, a whole number of pixels. The position Qt hands the widget itself is rounded to
// whole pixels by some versions (6.4) and not by others (6.8).
QPoint pixelAt(const QWidget &picture, const QMouseEvent &event)
{
    const QPointF position
        = event.scenePosition() - QPointF(picture.mapTo(picture.window(), QPoint(0, 0)));
    const qreal half = 0.5 / picture.devicePixelRatioF();
    return { static_cast<int>(std::floor(position.x() + half)),
        static_cast<int>(std::floor(position.y() + half)) };
}

} // namespace

MapPicture::MapPicture(const platform::Bitmap *picture, QWidget *parent)
    : QWidget(parent)
    , m_picture(picture)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MapPicture::markChanged()
{
    if (m_repaintPending && isVisible())
        return;
    m_repaintPending = true;
    update();
}

void MapPicture::setPicture(const platform::Bitmap *picture)
{
    m_picture = picture;
    markChanged();
}

void MapPicture::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    QPainter painter(this);
    // At a scale that is not whole, pixels of the picture would come out one or two screen
    // pixels wide, and so the letters drawn into it with uneven strokes: filter instead. At a
    // whole scale each pixel stays a clean square.
    const qreal scale = devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scale != std::floor(scale));
    painter.setClipRegion(event->region());
    painter.fillRect(rect(), palette().window());
    m_picture->paint(painter, event->rect());
}

void MapPicture::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftCaptured = true;
    QWidget::mousePressEvent(event);
}

void MapPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_leftCaptured = false;
    QWidget::mouseReleaseEvent(event);
}

void MapPicture::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = pixelAt(*this, *event);
    if (!m_leftCaptured || !(event->buttons() & Qt::LeftButton)) {
        m_leftCaptured = false;
        if (!rect().contains(pos))
            return;
    }
    emit mouseMoved(event->modifiers(), event->buttons(), pos.x(), pos.y());
}

} // namespace kartimo
