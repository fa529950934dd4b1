#pragma once

#include <QTimer>
#include <QWidget>

// A small busy indicator: a ring of spokes that turns while the wheel is shown.
class ProgressWheel : public QWidget
{
    Q_OBJECT

public:
    explicit ProgressWheel(QWidget *parent = nullptr);

    // The spoke drawn brightest; advances about twelve times a second while visible.
    int step() const { return m_step; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static constexpr int Spokes = 12;
    QTimer m_turn;
    int m_step = 0;
};
