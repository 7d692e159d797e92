#include "mappicture.h"

#include "platform/widgets/bitmap.h"

#include <QMouseEvent>
#include <QPainter>

namespace kartimo {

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

void MapPicture::paintEvent(QPaintEvent *event)
{
    m_repaintPending = false;
    QPainter painter(this);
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
    const QPoint pos = event->position().toPoint();
    if (!m_leftCaptured || !(event->buttons() & Qt::LeftButton)) {
        m_leftCaptured = false;
        if (!rect().contains(pos))
            return;
    }
    emit mouseMoved(event->modifiers(), event->buttons(), pos.x(), pos.y());
}

} // namespace kartimo
