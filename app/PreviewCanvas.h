#pragma once

#include <QImage>
#include <QWidget>

// The preview surface: shows one picture at a position, unscaled, on a cleared background.
class PreviewCanvas : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewCanvas(QWidget *parent = nullptr);

    void showPicture(const QImage &picture, QPoint at);
    void clear();
    // A line of text in the middle of the cleared area, in place of a picture.
    void showNote(const QString &text);
    QString note() const { return m_note; }
    const QImage &picture() const { return m_picture; }
    QPoint pictureOrigin() const { return m_origin; }

signals:
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_picture;
    QPoint m_origin;
    QString m_note;
};
