/*
 * Reads a picture file into an image turned the way a person sees it, possibly shrunk while it is
 * read. readUprightPicture opens the file and gets the upright full size from the decoder. It then
 * either streams the decoder's rows through gather, which copies or area-shrinks them, and turns
 * the result afterwards, or falls back to the decoder's whole-picture read. readUprightSize only
 * needs the header.
 */
#include "UprightPicture.h"

#include "AreaScaler.h"
#include "Orientation.h"
#include "PictureDecoder.h"
#include "PictureFile.h"

#include <algorithm>
#include <cstring>

namespace {

// The rows gathered into one picture, shrunk by area by the largest whole
// factor that keeps it at least `minStored`; null once `stopped` says so.
QImage gather(PictureRows &rows, QSize minStored, const std::function<bool()> &stopped,
              const std::function<void(int, int)> &rowsRead)
{
    // Example: a 4000x3000 source with minStored 640x480 gives min(6, 6) = 6, so the target is
    // 666x500. An invalid or empty minStored keeps factor 1 and the full size.
    const QSize size = rows.size();
    int factor = 1;
    if (minStored.isValid() && !minStored.isEmpty())
        factor = std::max(
            1, std::min(size.width() / minStored.width(), size.height() / minStored.height()));
    const QSize target(size.width() / factor, size.height() / factor);
    // The limit is checked on the shrunk size, so a huge file still loads when the reduction
    // brings it under the limit.
    if (qint64(target.width()) * target.height() > PictureDecoder::MaxWholePixels)
        return {};
    QImage image(target, rows.format());
    if (image.isNull())
        return {};
    // Four bytes per pixel are copied per row; the image takes the rows' own format.
    const size_t rowBytes = size_t(target.width()) * 4;
    if (factor == 1) {
        for (int y = 0; y < target.height(); ++y) {
            if (stopped && stopped())
                return {};
            const uchar *row = rows.next();
            if (!row)
                return {};
            std::memcpy(image.scanLine(y), row, rowBytes);
            if (rowsRead)
                rowsRead(y + 1, target.height());
        }
        return image;
    }
    AreaScaler scaler(size, target);
    int y = 0;
    // Rows are fed until the scaler has produced every output row, and addRow hands back a
    // finished row only on some calls. Progress counts input rows, capped at the source height.
    for (int read = 1; !scaler.finished(); ++read) {
        if (stopped && stopped())
            return {};
        const uchar *row = rows.next();
        if (!row)
            return {};
        if (const uchar *done = scaler.addRow(row))
            std::memcpy(image.scanLine(y++), done, rowBytes);
        if (rowsRead)
            rowsRead(qMin(read, size.height()), size.height());
    }
    return image;
}

} // namespace

UprightPicture readUprightPicture(const QString &path, QSize minSize,
                                  const std::function<bool()> &stopped,
                                  const std::function<void(int, int)> &rowsRead)
{
    UprightPicture out;
    const PictureFile file(path);
    if (!file.error().isEmpty()) {
        out.error = file.error();
        return out;
    }
    // The callback lets the file drop the bytes the decoder has already passed.
    PictureDecoder decoder(file.bytes(), path,
                           [&file](qint64 offset) { file.releaseBefore(offset); });
    if (!decoder.fullSize().isValid()) {
        out.error = decoder.error();
        return out;
    }
    out.fullSize = decoder.fullSize();
    if (std::unique_ptr<PictureRows> rows = decoder.rows(minSize)) {
        // gather shrinks the rows before they are turned, so the minimum is turned into the same
        // orientation as the stored rows.
        const QSize minStored = Orientation::turned(minSize, decoder.orientation());
        out.image = Orientation::turned(gather(*rows, minStored, stopped, rowsRead),
                                        decoder.orientation());
        // A null image is blamed, in this order, on a stop request, then on a row the decoder
        // could not deliver, and otherwise on the pixel limit or a failed allocation.
        if (out.image.isNull() && stopped && stopped())
            out.error = QStringLiteral("reading stopped: %1").arg(path);
        else if (out.image.isNull() && rows->failed())
            out.error = decoder.notUsable();
        else if (out.image.isNull())
            out.error = QStringLiteral("picture too large: %1 (up to %2 megapixels whole)")
                            .arg(path)
                            .arg(PictureDecoder::MaxWholePixels / 1'000'000);
    } else if (decoder.error().isEmpty()) {
        out.image = decoder.whole(minSize);
        out.error = decoder.error();
    } else {
        out.error = decoder.error();
    }
    return out;
}

QSize readUprightSize(const QString &path, QString *error)
{
    const PictureFile file(path);
    if (!file.error().isEmpty()) {
        if (error)
            *error = file.error();
        return {};
    }
    // Made without a release callback: only the header is read, and an invalid size comes with the
    // decoder's error.
    const PictureDecoder decoder(file.bytes(), path);
    if (error)
        *error = decoder.error();
    return decoder.fullSize();
}
