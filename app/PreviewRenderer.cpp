#include "PreviewRenderer.h"

#include "PuzzleFit.h"

#include <QPainter>

PreviewLayout PreviewRenderer::layoutFor(QSize picture, QSize area)
{
    const QSize puzzle = fitPuzzleSize(picture, area);
    if (!puzzle.isValid())
        return {};
    const int x0 = int(area.width() / 2.0 - puzzle.width() / 2.0);
    const int y0 = int(area.height() / 2.0 - puzzle.height() / 2.0);
    return { puzzle, QPoint(x0, y0) };
}

QList<int> PreviewRenderer::gridLines(int length, int pieces)
{
    QList<int> lines;
    if (pieces < 1)
        return lines;
    // The step is kept in single precision and each line truncates from a whole number, so line k
    // falls at k times the truncated step.
    const float step = float(double(length) / double(pieces));
    int at = 0;
    for (int k = 1; k < pieces; ++k) {
        at = int(double(at) + double(step));
        lines.append(at);
    }
    return lines;
}

static bool sameStyle(const PreviewStyle &a, const PreviewStyle &b)
{
    return a.borderColor == b.borderColor && a.borderSize == b.borderSize
        && a.frameColor == b.frameColor && a.across == b.across && a.down == b.down
        && a.grid == b.grid;
}

QImage PreviewRenderer::compose(const QImage &source, QSize puzzle, const PreviewStyle &style,
                                qreal pixelRatio)
{
    if (source.isNull() || puzzle.width() <= 0 || puzzle.height() <= 0)
        return {};
    if (pixelRatio <= 0)
        pixelRatio = 1.0;
    if (!m_composed.isNull() && m_sourceKey == source.cacheKey() && m_size == puzzle
        && m_ratio == pixelRatio && sameStyle(m_style, style))
        return m_composed;

    // Painting below stays in logical pixels; the painter maps them onto the finer grid.
    QImage picture((QSizeF(puzzle) * pixelRatio).toSize(), QImage::Format_RGB32);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(style.borderColor);
    QPainter painter(&picture);
    const int b = style.borderSize;
    const QRect inner(b, b, puzzle.width() - 2 * b, puzzle.height() - 2 * b);
    if (inner.width() > 0 && inner.height() > 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(inner,
                          source.scaled((QSizeF(inner.size()) * pixelRatio).toSize(),
                                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    if (style.grid) {
        // Each line fills its whole logical pixel row or column, at any pixel ratio.
        for (int x : gridLines(puzzle.width(), style.across))
            painter.fillRect(QRect(x, 0, 1, puzzle.height()), style.frameColor);
        for (int y : gridLines(puzzle.height(), style.down))
            painter.fillRect(QRect(0, y, puzzle.width(), 1), style.frameColor);
    }
    painter.end();

    m_composed = picture;
    m_sourceKey = source.cacheKey();
    m_size = puzzle;
    m_ratio = pixelRatio;
    m_style = style;
    return m_composed;
}
