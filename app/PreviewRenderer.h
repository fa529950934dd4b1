#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>

// What the preview shows: the picture fitted into the preview area with its proportions kept,
// framed in the border colour, with the piece grid drawn over it. Plain logic, no widgets.
struct PreviewStyle
{
    QColor borderColor;
    int borderSize = 0;
    QColor frameColor;
    int across = 1;
    int down = 1;
    bool grid = true;
};

struct PreviewLayout
{
    QSize puzzle; // the fitted size, which becomes the puzzle's size
    QPoint origin; // top left of the picture in the area, centred towards the top left
};

class PreviewRenderer
{
public:
    // The fit of a picture of `picture` pixels (its whole, upright size) into `area`. The puzzle
    // size is invalid when the picture has no pixels.
    static PreviewLayout layoutFor(QSize picture, QSize area);
    // Where the grid lines fall on one side of `length` pixels cut into `pieces`: the same
    // boundaries at which the creator cuts.
    static QList<int> gridLines(int length, int pieces);

    // The framed picture at the layout's size, in pixels of a screen of `pixelRatio` so that it
    // stays sharp when scaled up (its logical size is still `puzzle`). `source` may be a reduced
    // copy of the picture; the last result is kept and given again while nothing has changed.
    QImage compose(const QImage &source, QSize puzzle, const PreviewStyle &style,
                   qreal pixelRatio = 1.0);

private:
    QImage m_composed;
    qint64 m_sourceKey = 0;
    QSize m_size;
    qreal m_ratio = 1.0;
    PreviewStyle m_style;
};
