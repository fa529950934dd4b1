#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// The picture as a person sees it, for the preview: upright, and when it is large, decoded at a
// reduced scale that still covers `minSize`.
struct PreviewSource
{
    QImage image;
    QSize fullSize; // the upright size of the whole picture
};

PreviewSource loadPreviewSource(const QString &path, QSize minSize);
