#pragma once

#include <QColor>
#include <QLabel>

// A label that looks and acts like a web link: blue and underlined once it opens, the pointing
// hand over it, and a press opens its current URL in the default browser. With an empty URL a
// press goes to MouseDown instead.
class UrlStaticText : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL MEMBER URL)
    Q_PROPERTY(QColor OverColor MEMBER OverColor)
    Q_PROPERTY(QColor TextOldColor MEMBER TextOldColor)

public:
    explicit UrlStaticText(QWidget *parent = nullptr);

    QString URL;
    QColor OverColor = Qt::black; // carried for layouts only
    QColor TextOldColor = Qt::black; // carried for layouts only

    // The press at (x, y): opens URL when set (true), otherwise answers MouseDown.
    bool press(int x, int y);

protected:
    // Hooks for the label's users.
    virtual bool MouseDown(int x, int y);
    virtual void Open() { }

    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void openLink();
    bool m_opened = false;
};
