/*
 * Reads a picture for the preview with its orientation applied, and gives an empty result for a
 * missing file, an unknown size or a failed decode.
 */
#include "PreviewSource.h"

#include <QFileInfo>
#include <QImageReader>

PreviewSource loadPreviewSource(const QString &path, QSize minSize)
{
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return {};
    // A quarter turn swaps width and height, so the target is transposed as well to compare it in
    // the stored orientation.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize upright = turned ? stored.transposed() : stored;
    // Halve while the result still covers the area: JPEG decodes at 1/2, 1/4 or 1/8 directly.
    QSize decode = stored;
    const QSize need = turned ? minSize.transposed() : minSize;
    // For example, stored 4000x3000 with need 800x600 halves to 2000x1500, then 1000x750, and
    // stops because 500 is less than 800.
    while (decode.width() / 2 >= need.width() && decode.height() / 2 >= need.height()
           && decode.width() / 2 > 0 && decode.height() / 2 > 0)
        decode = QSize(decode.width() / 2, decode.height() / 2);
    if (decode != stored)
        reader.setScaledSize(decode);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return { image, upright };
}
