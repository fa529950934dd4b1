#include "JpegRows.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <jpeglib.h>
#include <memory>
#include <vector>

#include <QTemporaryFile>
#include <QtGlobal>

namespace {

// The coefficients of one component of a progressive JPEG kept in a
// temporary file, a window of block rows in memory. Every scan walks the
// rows from the top, so the window moves forward and each row is read and
// written once per scan.
struct BlockFile
{
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    JDIMENSION capacity = 0;
    QTemporaryFile file;
    std::vector<JCOEF> window; // capacity rows of blocks
    std::vector<JBLOCKROW> rowPointers;
    JDIMENSION first = 0;
    JDIMENSION count = 0;
    bool dirty = false;

    qint64 rowBytes() const { return qint64(blocksPerRow) * qint64(sizeof(JBLOCK)); }

    // The window holds `windowBytes`, or the most rows one access asks for
    // if that is more. Without a temporary file, all rows stay in memory.
    void open(JDIMENSION perRow, JDIMENSION allRows, JDIMENSION maxAccess, qint64 windowBytes)
    {
        blocksPerRow = perRow;
        rows = allRows;
        // A file grown without writing reads as zeros, as the decoder wants
        // its coefficients to start.
        const bool inFile = file.open() && file.resize(rowBytes() * rows);
        capacity = inFile
            ? std::min(allRows, std::max(maxAccess, JDIMENSION(windowBytes / rowBytes())))
            : allRows;
        count = inFile ? 0 : allRows;
        window.resize(size_t(capacity) * perRow * DCTSIZE2);
        rowPointers.resize(capacity);
        for (JDIMENSION r = 0; r < capacity; ++r)
            rowPointers[r]
                = reinterpret_cast<JBLOCKROW>(window.data() + size_t(r) * perRow * DCTSIZE2);
    }

    bool flush()
    {
        if (!dirty || count == 0)
            return true;
        dirty = false;
        const qint64 bytes = rowBytes() * count;
        return file.seek(rowBytes() * first)
            && file.write(reinterpret_cast<const char *>(window.data()), bytes) == bytes;
    }

    bool load(JDIMENSION start)
    {
        if (!flush())
            return false;
        first = start;
        count = std::min(capacity, rows - start);
        const qint64 bytes = rowBytes() * count;
        return file.seek(rowBytes() * first)
            && file.read(reinterpret_cast<char *>(window.data()), bytes) == bytes;
    }
};

} // namespace

struct JpegRowsDecoder
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    std::jmp_buf jump {};
    std::vector<uchar> row;
    bool created = false;
    bool header = false;
    bool started = false;
    bool failed = false;
    bool cutShort = false;
    std::vector<std::unique_ptr<BlockFile>> blockFiles;
    qint64 windowBytes = 0;
};

namespace {

// libjpeg reports fatal errors by a call that must not return.
[[noreturn]] void leave(j_common_ptr info)
{
    auto *d = static_cast<JpegRowsDecoder *>(info->client_data);
    std::longjmp(d->jump, 1);
}

// Warnings are silent; only data that ends before the picture does counts
// (the file cut short, or a marker where the scan should go on): libjpeg
// would go on with grey rows.
void note(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        static_cast<JpegRowsDecoder *>(info->client_data)->cutShort = true;
}

[[noreturn]] void failWith(j_common_ptr info, int code)
{
    info->err->msg_code = code;
    info->err->error_exit(info);
    std::abort(); // error_exit does not return
}

jvirt_barray_ptr requestBlockFile(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow,
                                  JDIMENSION rows, JDIMENSION maxAccess)
{
    auto *d = static_cast<JpegRowsDecoder *>(info->client_data);
    auto file = std::make_unique<BlockFile>();
    file->open(blocksPerRow, rows, maxAccess, d->windowBytes);
    d->blockFiles.push_back(std::move(file));
    return reinterpret_cast<jvirt_barray_ptr>(d->blockFiles.back().get());
}

JBLOCKARRAY accessBlockFile(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION start,
                            JDIMENSION count, boolean writable)
{
    auto *file = reinterpret_cast<BlockFile *>(array);
    if (start + count > file->rows || count > file->capacity)
        failWith(info, JERR_BAD_VIRTUAL_ACCESS);
    if (start < file->first || start + count > file->first + file->count) {
        if (!file->load(start))
            failWith(info, JERR_TFILE_READ);
    }
    if (writable)
        file->dirty = true;
    return file->rowPointers.data() + (start - file->first);
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_BGRX;
#else
constexpr J_COLOR_SPACE Rgb32Layout = JCS_EXT_XRGB;
#endif

} // namespace

JpegRows::JpegRows(const QByteArray &bytes)
    : d(std::make_unique<JpegRowsDecoder>())
{
    d->info.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = leave;
    d->errors.emit_message = note;
    d->info.client_data = d.get();
    if (setjmp(d->jump)) {
        d->failed = true;
        return;
    }
    jpeg_create_decompress(&d->info);
    d->created = true;
    jpeg_mem_src(&d->info, reinterpret_cast<const unsigned char *>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d->info, TRUE);
    d->header = true;
}

JpegRows::~JpegRows()
{
    if (d->created)
        jpeg_destroy_decompress(&d->info);
}

bool JpegRows::isConvertible() const
{
    if (!d->header || d->failed)
        return false;
    switch (d->info.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        return true;
    default:
        return false;
    }
}

bool JpegRows::isProgressive() const
{
    return d->header && jpeg_has_multiple_scans(&d->info);
}

QSize JpegRows::fullSize() const
{
    return d->header ? QSize(int(d->info.image_width), int(d->info.image_height)) : QSize();
}

qint64 JpegRows::workingBytes() const
{
    if (!isProgressive())
        return 0;
    // One block of 64 two-byte coefficients per 8 x 8 pixels of each
    // component, padded to whole rows of blocks.
    qint64 blocks = 0;
    for (int c = 0; c < d->info.num_components; ++c) {
        const jpeg_component_info &component = d->info.comp_info[c];
        const qint64 rows = (qint64(component.height_in_blocks) + component.v_samp_factor - 1)
            / component.v_samp_factor * component.v_samp_factor;
        blocks += qint64(component.width_in_blocks) * rows;
    }
    return blocks * qint64(sizeof(JBLOCK));
}

bool JpegRows::start(int scale, qint64 maxWorkingBytes)
{
    if (!isConvertible() || d->started)
        return false;
    if (setjmp(d->jump)) {
        d->failed = true;
        return false;
    }
    d->info.out_color_space = Rgb32Layout;
    d->info.scale_num = 1;
    d->info.scale_denom = static_cast<unsigned int>(scale);
    if (maxWorkingBytes >= 0 && workingBytes() > maxWorkingBytes) {
        // A window of each component's rows within a small part of the
        // allowance: fewer, larger reads and writes.
        constexpr qint64 LargestWindow = qint64(4) << 20;
        d->windowBytes = std::min(LargestWindow, maxWorkingBytes / 16);
        d->info.mem->request_virt_barray = requestBlockFile;
        d->info.mem->access_virt_barray = accessBlockFile;
    }
    jpeg_start_decompress(&d->info);
    d->row.resize(size_t(d->info.output_width) * 4);
    d->started = !d->cutShort;
    d->failed = d->cutShort;
    return d->started;
}

QSize JpegRows::size() const
{
    return d->started ? QSize(int(d->info.output_width), int(d->info.output_height)) : QSize();
}

const uchar *JpegRows::next()
{
    if (!d->started || d->failed || d->info.output_scanline >= d->info.output_height)
        return nullptr;
    if (setjmp(d->jump)) {
        d->failed = true;
        return nullptr;
    }
    JSAMPROW out = d->row.data();
    jpeg_read_scanlines(&d->info, &out, 1);
    if (d->cutShort) {
        d->failed = true;
        return nullptr;
    }
    return d->row.data();
}

bool JpegRows::failed() const
{
    return d->failed;
}
