/*
 * Draws a turning busy indicator. A timer runs only while the widget is shown; every 80 ms it
 * advances the step and asks for a repaint. Each paint draws twelve spokes around the centre,
 * fading behind the current step.
 */
#include "ProgressWheel.h"

#include <QPainter>

ProgressWheel::ProgressWheel(QWidget *parent)
    : QWidget(parent)
{
    m_turn.setInterval(80);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % Spokes;
        update();
    });
}

void ProgressWheel::showEvent(QShowEvent *event)
{
    m_turn.start();
    QWidget::showEvent(event);
}

void ProgressWheel::hideEvent(QHideEvent *event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

void ProgressWheel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = qMin(width(), height()) / 2.0;
    painter.translate(width() / 2.0, height() / 2.0);
    QColor colour = palette().color(QPalette::WindowText);
    for (int k = 0; k < Spokes; ++k) {
        // The newest spoke darkest, the others fading behind it.
        colour.setAlphaF(1.0 - ((m_step - k + Spokes) % Spokes) / qreal(Spokes));
        // The spoke's width is a quarter of the radius, but never below 1.5.
        painter.setPen(QPen(colour, qMax(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.rotate(360.0 / Spokes);
    }
}
