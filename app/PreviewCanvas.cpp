#include "PreviewCanvas.h"

#include <QPainter>

PreviewCanvas::PreviewCanvas(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
}

void PreviewCanvas::showPicture(const QImage &picture, QPoint at)
{
    m_picture = picture;
    m_origin = at;
    update();
}

void PreviewCanvas::clear()
{
    m_picture = QImage();
    update();
}

void PreviewCanvas::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(m_origin, m_picture);
}

void PreviewCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit resized();
}
