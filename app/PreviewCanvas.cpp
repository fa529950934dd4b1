/*
 * Holds either a picture at an origin or a centred note, and repaints after each change; showing a
 * picture or clearing drops the note, and showing a note drops the picture.
 */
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
    m_note.clear();
    update();
}

void PreviewCanvas::clear()
{
    m_picture = QImage();
    m_note.clear();
    update();
}

void PreviewCanvas::showNote(const QString &text)
{
    m_picture = QImage();
    m_note = text;
    update();
}

void PreviewCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_note.isEmpty())
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, m_note);
    if (!m_picture.isNull())
        painter.drawImage(m_origin, m_picture);
}

void PreviewCanvas::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Emitted after the base handling, so whoever fits the picture sees the canvas's new size.
    emit resized();
}
