/*
 * Walks the box structure of a HEIF file held in memory to find the output size of a primary item
 * that is a grid, without decoding anything. Fields reads big-endian integers inside a span and
 * turns permanently not-ok on any overrun, so callers read a run of fields and check ok() once.
 * heifGridSize goes from the top-level meta box to pitm for the primary item's id, to iinf for its
 * type, and to iloc, with idat when needed, for where its data lies. It then reads the grid's
 * width and height there.
 */
#include "HeifGrid.h"

#include <climits>

#include <QList>

namespace {

// A cursor over big-endian fields that stops, and stays stopped, at the end of its span.
class Fields
{
public:
    // The end is clamped to the data, so a span that claims more bytes than exist ends where the
    // data ends.
    Fields(const QByteArray &bytes, qint64 begin, qint64 end)
        : m_bytes(bytes), m_at(begin), m_end(qMin(end, qint64(bytes.size())))
    {
    }
    bool ok() const { return m_ok; }
    qint64 at() const { return m_at; }
    quint64 take(int bytes)
    {
        // A failed read returns 0 and makes every later read fail too.
        if (!m_ok || bytes < 0 || bytes > 8 || m_end - m_at < bytes) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | quint8(m_bytes[m_at + i]);
        m_at += bytes;
        return value;
    }

private:
    const QByteArray &m_bytes;
    qint64 m_at;
    qint64 m_end;
    bool m_ok = true;
};

struct Box
{
    quint32 type = 0;
    qint64 body = 0; // first byte after the header
    qint64 end = 0;
};

// Packs the four characters in the same big-endian order in which take(4) reads a box type.
constexpr quint32 fourcc(const char (&name)[5])
{
    return quint32(quint8(name[0])) << 24 | quint32(quint8(name[1])) << 16
        | quint32(quint8(name[2])) << 8 | quint8(name[3]);
}

// The boxes directly within [begin, end); stops at the first that does not fit.
QList<Box> boxesIn(const QByteArray &bytes, qint64 begin, qint64 end)
{
    QList<Box> boxes;
    qint64 at = begin;
    // Eight bytes are the smallest box header: a 32-bit size and a 32-bit type.
    while (end - at >= 8) {
        Fields fields(bytes, at, end);
        quint64 size = fields.take(4);
        const quint32 type = quint32(fields.take(4));
        // A size of 1 means a 64-bit size follows the type; a size of 0 means the box runs to the
        // end of the span.
        if (size == 1)
            size = fields.take(8);
        else if (size == 0)
            size = quint64(end - at);
        const qint64 body = fields.at();
        // A box whose size is smaller than its own header, or runs past the span, ends the list.
        // For example, a size of 4 at `at` is smaller than the 8-byte header.
        if (!fields.ok() || size < quint64(body - at) || size > quint64(end - at))
            break;
        boxes.append({ type, body, at + qint64(size) });
        at += qint64(size);
    }
    return boxes;
}

std::optional<Box> find(const QList<Box> &boxes, quint32 type)
{
    for (const Box &box : boxes) {
        if (box.type == type)
            return box;
    }
    return std::nullopt;
}

quint32 primaryItem(const QByteArray &bytes, const Box &pitm)
{
    Fields fields(bytes, pitm.body, pitm.end);
    // The top byte of the full-box header is the version; the lower 24 bits are flags and are
    // ignored.
    const quint64 version = fields.take(4) >> 24;
    const quint64 id = fields.take(version == 0 ? 2 : 4);
    return fields.ok() ? quint32(id) : 0;
}

quint32 itemType(const QByteArray &bytes, const Box &iinf, quint32 item)
{
    Fields fields(bytes, iinf.body, iinf.end);
    const quint64 version = fields.take(4) >> 24;
    // The entry count is skipped; the entries are walked as child boxes instead.
    fields.take(version == 0 ? 2 : 4);
    if (!fields.ok())
        return 0;
    for (const Box &infe : boxesIn(bytes, fields.at(), iinf.end)) {
        if (infe.type != fourcc("infe"))
            continue;
        Fields entry(bytes, infe.body, infe.end);
        const quint64 entryVersion = entry.take(4) >> 24;
        // Entries before version 2 carry no item type, so they cannot name a grid.
        if (entryVersion < 2)
            continue;
        const quint64 id = entry.take(entryVersion == 2 ? 2 : 4);
        // Skips the protection index between the id and the item type.
        entry.take(2);
        const quint64 type = entry.take(4);
        if (entry.ok() && id == item)
            return quint32(type);
    }
    return 0;
}

// Where the item's data begins: in the file, or in the 'idat' box. -1 when it cannot be told.
qint64 itemData(const QByteArray &bytes, const Box &iloc, const std::optional<Box> &idat,
                quint32 item)
{
    Fields fields(bytes, iloc.body, iloc.end);
    const quint64 version = fields.take(4) >> 24;
    const quint64 sizes = fields.take(2);
    // The field sizes are packed as four nibbles. For example, 0x4400 gives 4-byte offsets and
    // lengths, and no base offset or index.
    const int offsetSize = int(sizes >> 12 & 15), lengthSize = int(sizes >> 8 & 15);
    const int baseSize = int(sizes >> 4 & 15);
    const int indexSize = version >= 1 ? int(sizes & 15) : 0;
    const quint64 count = fields.take(version < 2 ? 2 : 4);
    for (quint64 i = 0; fields.ok() && i < count; ++i) {
        const quint64 id = fields.take(version < 2 ? 2 : 4);
        // The construction method is the low 4 bits of a 16-bit field, present only from version
        // 1.
        const quint64 method = version >= 1 ? fields.take(2) & 15 : 0;
        fields.take(2); // data reference
        const quint64 base = fields.take(baseSize);
        const quint64 extents = fields.take(2);
        quint64 first = 0;
        // take(0) consumes nothing and returns 0, so fields whose size is zero cost nothing.
        for (quint64 e = 0; fields.ok() && e < extents; ++e) {
            fields.take(indexSize);
            const quint64 offset = fields.take(offsetSize);
            fields.take(lengthSize);
            if (e == 0)
                first = offset;
        }
        // Every entry is parsed in full, even one for another item, because the cursor must move
        // past it.
        if (!fields.ok() || id != item || extents == 0)
            continue;
        const quint64 start = base + first;
        // Method 0 gives an offset in the file; method 1 gives an offset into idat's body. Any
        // other method cannot be located.
        if (method == 0)
            return start < quint64(bytes.size()) ? qint64(start) : -1;
        if (method == 1 && idat && start < quint64(idat->end - idat->body))
            return idat->body + qint64(start);
        return -1;
    }
    return -1;
}

} // namespace

std::optional<QSize> heifGridSize(const QByteArray &file)
{
    // Only top-level boxes are searched for meta.
    const std::optional<Box> meta = find(boxesIn(file, 0, file.size()), fourcc("meta"));
    if (!meta || meta->end - meta->body < 4)
        return std::nullopt;
    // The 4 skipped bytes are meta's own version and flags.
    const QList<Box> boxes = boxesIn(file, meta->body + 4, meta->end);
    const std::optional<Box> pitm = find(boxes, fourcc("pitm"));
    const std::optional<Box> iinf = find(boxes, fourcc("iinf"));
    if (!pitm || !iinf)
        return std::nullopt;
    const quint32 primary = primaryItem(file, *pitm);
    if (itemType(file, *iinf, primary) != fourcc("grid"))
        return std::nullopt;
    const std::optional<Box> iloc = find(boxes, fourcc("iloc"));
    const qint64 data = iloc ? itemData(file, *iloc, find(boxes, fourcc("idat")), primary) : -1;
    // A grid whose data cannot be found gives an invalid size rather than nothing, so callers
    // treat it as a broken grid, not as a plain picture.
    if (data < 0)
        return QSize();
    Fields grid(file, data, file.size());
    grid.take(1); // version
    // Bit 0 of the flags selects 32-bit instead of 16-bit dimensions.
    const bool wide = grid.take(1) & 1;
    grid.take(2); // rows and columns
    const quint64 width = grid.take(wide ? 4 : 2);
    const quint64 height = grid.take(wide ? 4 : 2);
    // QSize holds int, so any larger dimension counts as unreadable.
    if (!grid.ok() || width == 0 || height == 0 || width > quint64(INT_MAX)
        || height > quint64(INT_MAX))
        return QSize();
    return QSize(int(width), int(height));
}
