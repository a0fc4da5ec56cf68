#include "serverstretch.h"

#include "nearestrule.h"
#include "toolkitx11.h"
#include "xwindowid.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// xcb_poll_for_reply(), to ask whether an answer came without waiting.
#include <xcb/xcbext.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// Every request that draws goes out on the toolkit's own connection, checked
// and its answer discarded: an error (a window gone with its host, say) is
// then dropped by the connection instead of reaching the toolkit as one of
// its own.

namespace {

const int One = 65536; // 1.0 in RENDER's 16.16 fixed point

template <typename T>
struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

void discard(xcb_connection_t *c, const xcb_void_cookie_t &cookie)
{
    xcb_discard_reply(c, cookie.sequence);
}

// A band of target pixels [start, end) along an axis, stretched with the
// given offset of the transform (16.16).
struct Band
{
    int start;
    int end;
    int32_t offset;
};

// How one axis is stretched: the transform's scale (16.16), and the bands
// it is cut into. One band where a single transform is exact; where none
// is, a transform stepping by a fixed scale drifts from the rule across the
// window, and each band starts it afresh with an offset of its own.
struct Axis
{
    int32_t scale = 0;
    QVector<Band> bands;
};

bool operator==(const Axis &a, const Axis &b)
{
    if (a.scale != b.scale || a.bands.size() != b.bands.size())
        return false;
    for (int i = 0; i < a.bands.size(); ++i) {
        if (a.bands.at(i).start != b.bands.at(i).start || a.bands.at(i).end != b.bands.at(i).end
            || a.bands.at(i).offset != b.bands.at(i).offset)
            return false;
    }
    return true;
}

// At most this many bands along an axis, so at most its square of
// composites a frame.
const int MaxBands = 4;

struct Check
{
    bool exact = false;
    Axis x, y;
};

// The server's RENDER extension as this process uses it, asked once.
struct Render
{
    bool asked = false;
    bool usable = false;
    QString missing;
    // Direct 24-bit RGB, the frame's own layout less its unused byte.
    xcb_render_pictformat_t rgb24 = 0;
    Reply<xcb_render_query_pict_formats_reply_t> formats;
};

Render &render()
{
    static Render r;
    return r;
}

QHash<quint64, Check> &checks()
{
    static QHash<quint64, Check> c;
    return c;
}

quint64 key(const QSize &image, const QSize &target)
{
    return (quint64(quint16(image.width())) << 48) | (quint64(quint16(image.height())) << 32)
        | (quint64(quint16(target.width())) << 16) | quint64(quint16(target.height()));
}

bool askRender(xcb_connection_t *c)
{
    Render &r = render();
    if (r.asked)
        return r.usable;
    r.asked = true;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_render_id);
    if (!extension || !extension->present) {
        r.missing = QStringLiteral("the X server has no RENDER extension");
        return false;
    }
    // The frame goes to the server as it lies in memory: 32 bits a pixel,
    // least significant byte first.
    const xcb_setup_t *setup = xcb_get_setup(c);
    bool words = false;
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == 24)
            words = formats.data->bits_per_pixel == 32;
    }
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || Q_BYTE_ORDER != Q_LITTLE_ENDIAN
        || !words) {
        r.missing = QStringLiteral("the X server lays out 24-bit pixels otherwise");
        return false;
    }
    Reply<xcb_render_query_version_reply_t> version(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    // Picture transforms and filters came with RENDER 0.6.
    if (!version || (version->major_version == 0 && version->minor_version < 6)) {
        r.missing = QStringLiteral("the X server's RENDER is older than 0.6");
        return false;
    }
    r.formats.reset(xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c),
                                                        nullptr));
    if (!r.formats) {
        r.missing = QStringLiteral("the X server lists no picture formats");
        return false;
    }
    xcb_render_pictforminfo_iterator_t it =
        xcb_render_query_pict_formats_formats_iterator(r.formats.get());
    for (; it.rem; xcb_render_pictforminfo_next(&it)) {
        const xcb_render_pictforminfo_t &f = *it.data;
        const xcb_render_directformat_t &d = f.direct;
        if (f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 24 && d.red_shift == 16
            && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff
            && d.blue_shift == 0 && d.blue_mask == 0xff && d.alpha_mask == 0) {
            r.rgb24 = f.id;
            break;
        }
    }
    if (!r.rgb24) {
        r.missing = QStringLiteral("the X server has no 24-bit RGB picture format");
        return false;
    }
    r.usable = true;
    return true;
}

// The picture format of a visual; 0 where it has none.
xcb_render_pictformat_t formatOfVisual(const xcb_visualid_t &visual)
{
    xcb_render_pictscreen_iterator_t screens =
        xcb_render_query_pict_formats_screens_iterator(render().formats.get());
    for (; screens.rem; xcb_render_pictscreen_next(&screens)) {
        xcb_render_pictdepth_iterator_t depths = xcb_render_pictscreen_depths_iterator(screens.data);
        for (; depths.rem; xcb_render_pictdepth_next(&depths)) {
            const xcb_render_pictvisual_t *visuals = xcb_render_pictdepth_visuals(depths.data);
            const int count = xcb_render_pictdepth_visuals_length(depths.data);
            for (int i = 0; i < count; ++i) {
                if (visuals[i].visual == visual)
                    return visuals[i].format;
            }
        }
    }
    return 0;
}

// The transform that maps the window's pixels onto the image's: RENDER
// transforms map the destination onto the source.
xcb_render_transform_t transformOf(const int32_t &scaleX, const int32_t &offsetX,
                                   const int32_t &scaleY, const int32_t &offsetY,
                                   const int &error)
{
    xcb_render_transform_t t = {};
    t.matrix11 = scaleX + error;
    t.matrix13 = offsetX;
    t.matrix22 = scaleY + error;
    t.matrix23 = offsetY;
    t.matrix33 = One;
    return t;
}

// Cuts an axis of n source and m target pixels, stepped by `scale`, into as
// few bands as the X server's software renderer (pixman) keeps exact, each
// with the offset in the middle of those that keep it so. pixman lands the
// centre of target pixel i on scale * i + (scale + 1) / 2 + offset (the
// half pixel rounded to 16.16), whichever pixel a band starts at, and takes
// the source pixel that holds that point less one unit.
Axis steppedBands(const int &n, const int &m, const qint64 &scale)
{
    Axis axis;
    axis.scale = static_cast<int32_t>(scale);
    const qint64 half = (scale + 1) / 2;
    int start = 0;
    qint64 low = INT64_MIN;
    qint64 high = INT64_MAX;
    for (int i = 0; i < m;) {
        const qint64 k = nearestSourceIndex(i, n, m);
        const qint64 base = scale * i + half - 1;
        const qint64 newLow = std::max(low, k * One - base);
        const qint64 newHigh = std::min(high, (k + 1) * One - 1 - base);
        if (newLow > newHigh) {
            axis.bands.append(Band{ start, i, static_cast<int32_t>(low + (high - low) / 2) });
            start = i;
            low = INT64_MIN;
            high = INT64_MAX;
            continue;
        }
        low = newLow;
        high = newHigh;
        ++i;
    }
    axis.bands.append(Band{ start, m, static_cast<int32_t>(low + (high - low) / 2) });
    return axis;
}

// The ways worth trying to stretch an axis of n source and m target pixels,
// best first: the ideal scale with no offset, then the scales next to it
// with the bands and offsets that keep 16.16 stepping exact, fewest bands
// first. Which of them the server really reproduces, the check finds out.
QVector<Axis> candidates(const int &n, const int &m)
{
    QVector<Axis> list;
    const qint64 ideal = (static_cast<qint64>(n) * One + m / 2) / m;
    Axis plain;
    plain.scale = static_cast<int32_t>(ideal);
    plain.bands.append(Band{ 0, m, 0 });
    list.append(plain);
    QVector<Axis> stepped;
    for (const int step : { 0, -1, 1, -2, 2 }) {
        if (ideal + step <= 0)
            continue;
        const Axis axis = steppedBands(n, m, ideal + step);
        if (axis.bands.size() <= MaxBands && !list.contains(axis) && !stepped.contains(axis))
            stepped.append(axis);
    }
    std::stable_sort(stepped.begin(), stepped.end(), [](const Axis &a, const Axis &b) {
        return a.bands.size() < b.bands.size();
    });
    return list + stepped;
}

// The pattern the check stretches: every column and every row its own
// colour, column x + 1 in the low 12 bits and row y + 1 above them (none is
// black, which is what the server shows outside the image).
QRgb patternColor(const int &x, const int &y)
{
    return (QRgb(y + 1) << 12) | QRgb(x + 1);
}
const int PatternLimit = 4095;

// Whether row `k` of a read-back image, the window's first row as
// stretched, shows at every pixel the image column the rule gives there and
// the image row the rule gives the window's first row; or, with `byColumn`,
// column k likewise as the window's first column.
bool matchesRule(const uint8_t *data, const int &stride, const int &k, const bool &byColumn,
                 const QSize &image, const QSize &target)
{
    const int count = byColumn ? target.height() : target.width();
    const int otherIndex = byColumn ? nearestSourceIndex(0, image.width(), target.width())
                                    : nearestSourceIndex(0, image.height(), target.height());
    for (int i = 0; i < count; ++i) {
        const uint8_t *p = byColumn ? data + i * stride + k * 4 : data + k * stride + i * 4;
        uint32_t pixel;
        std::memcpy(&pixel, p, 4);
        const int column = int(pixel & 0xFFF) - 1;
        const int row = int((pixel >> 12) & 0xFFF) - 1;
        const int wantColumn =
            byColumn ? otherIndex : nearestSourceIndex(i, image.width(), target.width());
        const int wantRow = byColumn ? nearestSourceIndex(i, image.height(), target.height()) : otherIndex;
        if (column != wantColumn || row != wantRow)
            return false;
    }
    return true;
}

xcb_screen_t *firstScreen(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// Puts rows of a 32-bit image into a drawable, in as many requests as the
// connection's request length needs.
void putImage(xcb_connection_t *c, const xcb_drawable_t &drawable, const xcb_gcontext_t &gc,
              const int &width, const int &height, const uint8_t *bits, const int &stride)
{
    const uint32_t maxBytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int rowBytes = width * 4;
    const int rowsPerRequest = std::max(1, int(maxBytes / uint32_t(rowBytes)));
    for (int y = 0; y < height; y += rowsPerRequest) {
        const int rows = std::min(rowsPerRequest, height - y);
        if (stride == rowBytes) {
            discard(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width,
                                             rows, 0, y, 0, 24, rows * rowBytes,
                                             bits + y * stride));
        } else {
            for (int r = 0; r < rows; ++r) {
                discard(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc,
                                                 width, 1, 0, y + r, 0, 24, rowBytes,
                                                 bits + (y + r) * stride));
            }
        }
    }
}

const char Nearest[] = "nearest";

void setNearest(xcb_connection_t *c, const xcb_render_picture_t &picture)
{
    discard(c, xcb_render_set_picture_filter_checked(c, picture, sizeof(Nearest) - 1, Nearest,
                                                     0, nullptr));
}

// Reads a whole pixmap back; null where it could not.
Reply<xcb_get_image_reply_t> readBack(xcb_connection_t *c, const xcb_pixmap_t &pixmap,
                                      const int &width, const int &height)
{
    return Reply<xcb_get_image_reply_t>(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, width, height, ~0u),
        nullptr));
}

// A System V shared memory segment attached both here and on the X server,
// which reads frames from it (MIT-SHM) instead of from the request stream:
// a frame then crosses no socket and the server grows no request buffer for
// it. Null where either side could not attach it.
struct Segment
{
    uint8_t *data = nullptr;
    xcb_shm_seg_t id = 0;
};

Segment attachSegment(xcb_connection_t *c, const size_t &size)
{
    const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmid < 0)
        return Segment();
    void *data = shmat(shmid, nullptr, 0);
    if (data == reinterpret_cast<void *>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        return Segment();
    }
    const xcb_shm_seg_t id = xcb_generate_id(c);
    // The server only ever reads it.
    xcb_generic_error_t *error = xcb_request_check(c, xcb_shm_attach_checked(c, id, shmid, 1));
    // Both attached (or the server never will): removed now, the segment goes
    // with the last detach, however this process ends.
    shmctl(shmid, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(data);
        return Segment();
    }
    Segment segment;
    segment.data = static_cast<uint8_t *>(data);
    segment.id = id;
    return segment;
}

// Detaches on both sides; `server` false where the connection has closed,
// which detached the server's side.
void detachSegment(xcb_connection_t *c, Segment *segment, const bool &server)
{
    if (!segment->data)
        return;
    if (server)
        discard(c, xcb_shm_detach_checked(c, segment->id));
    shmdt(segment->data);
    *segment = Segment();
}

// Whether the X server reads this process's shared memory, asked once: a
// server on another machine, or in another IPC namespace, may attach some
// other segment under the same number or none, so a small pattern is put
// through a segment and read back.
struct SharedMemory
{
    bool asked = false;
    bool usable = false;
    QString missing;
};

SharedMemory &sharedMemory()
{
    static SharedMemory m;
    return m;
}

bool askSharedMemory(xcb_connection_t *c)
{
    SharedMemory &m = sharedMemory();
    if (m.asked)
        return m.usable;
    m.asked = true;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) {
        m.missing = QStringLiteral("the X server has no MIT-SHM extension");
        return false;
    }
    const int width = 16;
    Segment segment = attachSegment(c, width * 4);
    if (!segment.data) {
        m.missing = QStringLiteral("the X server could not attach this process's shared memory");
        return false;
    }
    for (int x = 0; x < width; ++x) {
        const QRgb color = patternColor(x, x) & 0xFFFFFF;
        std::memcpy(segment.data + x * 4, &color, 4);
    }
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    discard(c, xcb_create_pixmap_checked(c, 24, pixmap, firstScreen(c)->root, width, 1));
    discard(c, xcb_create_gc_checked(c, gc, pixmap, 0, nullptr));
    discard(c, xcb_shm_put_image_checked(c, pixmap, gc, width, 1, 0, 0, width, 1, 0, 0, 24,
                                         XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.id, 0));
    const Reply<xcb_get_image_reply_t> shown = readBack(c, pixmap, width, 1);
    m.usable = shown && xcb_get_image_data_length(shown.get()) >= width * 4;
    for (int x = 0; m.usable && x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, xcb_get_image_data(shown.get()) + x * 4, 4);
        m.usable = (pixel & 0xFFFFFF) == (patternColor(x, x) & 0xFFFFFF);
    }
    if (!m.usable)
        m.missing = QStringLiteral("the X server reads other memory than this process's");
    discard(c, xcb_free_gc_checked(c, gc));
    discard(c, xcb_free_pixmap_checked(c, pixmap));
    detachSegment(c, &segment, true);
    xcb_flush(c);
    return m.usable;
}

// Asks the server how it stretches the pattern over `target`: each of the
// candidate transforms stretches it into a row of one pixmap and a column of
// another, both read back at once, and the first transform of each axis
// that gives the rule everywhere is then checked again by itself.
Check checkOnServer(xcb_connection_t *c, const QSize &image, const QSize &target,
                    const int &error, QString *failure)
{
    Check result;
    const int w = image.width();
    const int h = image.height();
    const int W = target.width();
    const int H = target.height();
    if (w > PatternLimit || h > PatternLimit || W > 32767 || H > 32767) {
        *failure = QStringLiteral("sizes too large to check");
        return result;
    }
    const QVector<Axis> xs = candidates(w, W);
    const QVector<Axis> ys = candidates(h, H);
    const int tries = std::max(xs.size(), ys.size());

    const xcb_window_t root = firstScreen(c)->root;
    const xcb_render_pictformat_t format = render().rgb24;
    const xcb_pixmap_t source = xcb_generate_id(c);
    const xcb_pixmap_t rows = xcb_generate_id(c);
    const xcb_pixmap_t columns = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const xcb_render_picture_t sourcePicture = xcb_generate_id(c);
    const xcb_render_picture_t rowsPicture = xcb_generate_id(c);
    const xcb_render_picture_t columnsPicture = xcb_generate_id(c);
    discard(c, xcb_create_pixmap_checked(c, 24, source, root, w, h));
    discard(c, xcb_create_pixmap_checked(c, 24, rows, root, W, tries));
    discard(c, xcb_create_pixmap_checked(c, 24, columns, root, tries, H));
    discard(c, xcb_create_gc_checked(c, gc, source, 0, nullptr));
    // Row by row, so that the check never holds a whole image.
    QVector<QRgb> line(w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            line[x] = patternColor(x, y);
        discard(c, xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, source, gc, w, 1, 0, y, 0,
                                         24, w * 4,
                                         reinterpret_cast<const uint8_t *>(line.constData())));
    }
    discard(c, xcb_render_create_picture_checked(c, sourcePicture, source, format, 0, nullptr));
    discard(c, xcb_render_create_picture_checked(c, rowsPicture, rows, format, 0, nullptr));
    discard(c, xcb_render_create_picture_checked(c, columnsPicture, columns, format, 0, nullptr));
    setNearest(c, sourcePicture);

    // The window's first row into row k, each band of columns with its own
    // transform as it will be drawn, and its first column into column k.
    const auto stretch = [&](const Axis &x, const Axis &y, const int &k) {
        for (const Band &band : x.bands) {
            discard(c, xcb_render_set_picture_transform_checked(
                           c, sourcePicture, transformOf(x.scale, band.offset, y.scale,
                                                         y.bands.first().offset, error)));
            discard(c, xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, sourcePicture,
                                                    XCB_NONE, rowsPicture, band.start, 0, 0, 0,
                                                    band.start, k, band.end - band.start, 1));
        }
        for (const Band &band : y.bands) {
            discard(c, xcb_render_set_picture_transform_checked(
                           c, sourcePicture, transformOf(x.scale, x.bands.first().offset,
                                                         y.scale, band.offset, error)));
            discard(c, xcb_render_composite_checked(c, XCB_RENDER_PICT_OP_SRC, sourcePicture,
                                                    XCB_NONE, columnsPicture, 0, band.start, 0,
                                                    0, k, band.start, 1, band.end - band.start));
        }
    };
    for (int k = 0; k < tries; ++k)
        stretch(xs.at(std::min(k, xs.size() - 1)), ys.at(std::min(k, ys.size() - 1)), k);

    int foundX = -1;
    int foundY = -1;
    {
        const Reply<xcb_get_image_reply_t> rowImage = readBack(c, rows, W, tries);
        const Reply<xcb_get_image_reply_t> columnImage = readBack(c, columns, tries, H);
        if (rowImage && columnImage && rowImage->depth == 24 && columnImage->depth == 24
            && xcb_get_image_data_length(rowImage.get()) >= W * tries * 4
            && xcb_get_image_data_length(columnImage.get()) >= tries * H * 4) {
            for (int k = 0; k < xs.size() && foundX < 0; ++k) {
                if (matchesRule(xcb_get_image_data(rowImage.get()), W * 4, k, false, image, target))
                    foundX = k;
            }
            for (int k = 0; k < ys.size() && foundY < 0; ++k) {
                if (matchesRule(xcb_get_image_data(columnImage.get()), tries * 4, k, true, image,
                                target))
                    foundY = k;
            }
        } else {
            *failure = QStringLiteral("the stretched pattern could not be read back");
        }
    }
    if (foundX >= 0 && foundY >= 0) {
        // The two axes found apart, stretched together as they will be drawn.
        stretch(xs.at(foundX), ys.at(foundY), 0);
        const Reply<xcb_get_image_reply_t> rowImage = readBack(c, rows, W, 1);
        const Reply<xcb_get_image_reply_t> columnImage = readBack(c, columns, 1, H);
        result.exact = rowImage && columnImage
            && xcb_get_image_data_length(rowImage.get()) >= W * 4
            && xcb_get_image_data_length(columnImage.get()) >= H * 4
            && matchesRule(xcb_get_image_data(rowImage.get()), W * 4, 0, false, image, target)
            && matchesRule(xcb_get_image_data(columnImage.get()), 4, 0, true, image, target);
        if (result.exact) {
            result.x = xs.at(foundX);
            result.y = ys.at(foundY);
        } else {
            *failure = QStringLiteral("the transforms found for each axis strayed together");
        }
    } else if (failure->isEmpty()) {
        *failure = QStringLiteral("none of the %1 transforms near the ideal one gives every "
                                  "%2 by the rule")
                       .arg(foundX < 0 ? xs.size() : ys.size())
                       .arg(foundX < 0 ? QStringLiteral("column") : QStringLiteral("row"));
    }

    discard(c, xcb_render_free_picture_checked(c, sourcePicture));
    discard(c, xcb_render_free_picture_checked(c, rowsPicture));
    discard(c, xcb_render_free_picture_checked(c, columnsPicture));
    discard(c, xcb_free_gc_checked(c, gc));
    discard(c, xcb_free_pixmap_checked(c, source));
    discard(c, xcb_free_pixmap_checked(c, rows));
    discard(c, xcb_free_pixmap_checked(c, columns));
    xcb_flush(c);
    return result;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

int ServerStretch::s_scaleError = 0;

namespace {

// Set by tests, to send frames as where the server cannot share memory.
bool s_sharingRefused = false;

// Whether frames go to the server through shared memory; `why` (if given)
// receives the reason where not.
bool sharedMemoryUsable(xcb_connection_t *c, QString *why = nullptr)
{
    if (s_sharingRefused) {
        if (why)
            *why = QStringLiteral("shared memory refused");
        return false;
    }
    const bool usable = askSharedMemory(c);
    if (why)
        *why = sharedMemory().missing;
    return usable;
}

} // namespace

struct ServerStretch::Resources
{
    explicit Resources(xcb_connection_t *connection) : c(connection) {}
    ~Resources()
    {
        // The toolkit's connection may have closed before this view went,
        // and the server's objects with it.
        if (ToolkitX11::connection() != c) {
            detachSegment(c, &segment, false);
            return;
        }
        freeWindowPicture();
        freeImage();
        xcb_flush(c);
    }
    void freeWindowPicture()
    {
        freeRowCopies();
        if (windowPicture)
            discard(c, xcb_render_free_picture_checked(c, windowPicture));
        windowPicture = 0;
        window = 0;
    }
    // Puts the frame into the server's copy and stretches that over the
    // window, `target` in size; `copyRows` as draw()'s `wholly`.
    void stretch(const QImage &frame, const Check &check, const int &error, const QSize &target,
                 const bool &copyRows)
    {
        if (!copyRows)
            freeRowCopies();
        else if (copies.target != target || copies.imageHeight != frame.height())
            setUpRowCopies(frame.height(), target);
        if (image != frame.size()) {
            freeImage();
            pixmap = xcb_generate_id(c);
            gc = xcb_generate_id(c);
            picture = xcb_generate_id(c);
            discard(c, xcb_create_pixmap_checked(c, 24, pixmap, window, frame.width(),
                                                 frame.height()));
            discard(c, xcb_create_gc_checked(c, gc, pixmap, 0, nullptr));
            discard(c, xcb_render_create_picture_checked(c, picture, pixmap, render().rgb24, 0,
                                                         nullptr));
            setNearest(c, picture);
            image = frame.size();
            transform = xcb_render_transform_t();
            if (sharedMemoryUsable(c))
                segment = attachSegment(c, size_t(frame.width()) * 4 * frame.height());
        }
        upload(frame);
        // One composite for each band of rows and band of columns; with one
        // band each, the transform is sent again only when it changes.
        for (const Band &row : check.y.bands) {
            for (const Band &column : check.x.bands) {
                const xcb_render_transform_t t =
                    transformOf(check.x.scale, column.offset, check.y.scale, row.offset, error);
                if (std::memcmp(&transform, &t, sizeof t) != 0) {
                    discard(c, xcb_render_set_picture_transform_checked(c, picture, t));
                    transform = t;
                }
                discard(c, xcb_render_composite_checked(
                               c, XCB_RENDER_PICT_OP_SRC, picture, XCB_NONE, windowPicture,
                               column.start, row.start, 0, 0, column.start, row.start,
                               column.end - column.start, row.end - row.start));
            }
        }
        // Each step doubles the rows done at the top of every image row's
        // run; a run of n rows takes ceil(log2 n) steps.
        for (int i = 0; i < copies.steps.size(); ++i) {
            const int shift = 1 << i;
            discard(c, xcb_copy_area_checked(c, window, window, copies.steps.at(i), 0, 0, 0, shift,
                                             uint16_t(target.width()),
                                             uint16_t(target.height() - shift)));
        }
    }
    // Puts the frame into the server's copy: through the shared segment where
    // there is one and the server has read the previous frame from it, else
    // in the request stream. Never waits for the server.
    void upload(const QImage &frame)
    {
        const int w = frame.width();
        const int h = frame.height();
        if (!segment.data || !readSegment()) {
            putImage(c, pixmap, gc, w, h, frame.constBits(), frame.bytesPerLine());
            return;
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(segment.data + size_t(y) * w * 4, frame.constScanLine(y), size_t(w) * 4);
        discard(c, xcb_shm_put_image_checked(c, pixmap, gc, w, h, 0, 0, w, h, 0, 0, 24,
                                             XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.id, 0));
        // The server handles requests in order: its answer to one sent after
        // the put says it has copied the segment, which the next frame may
        // then overwrite.
        reading = xcb_get_input_focus(c).sequence;
        isReading = true;
    }
    // Whether the server is done with the segment; asks without waiting.
    bool readSegment()
    {
        if (!isReading)
            return true;
        void *reply = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (!xcb_poll_for_reply(c, reading, &reply, &error))
            return false;
        std::free(reply);
        std::free(error);
        isReading = false;
        return true;
    }
    // Clips the window's picture to the first target row of each image row
    // (the runs of rows the rule gives one image row), and makes a clipped
    // GC for each copying step: step i copies the window down by 2^i rows
    // into the rows of each run that are 2^i to 2^(i+1) from its start. A
    // step reads only rows done before it, in the same run.
    void setUpRowCopies(const int &h, const QSize &target)
    {
        freeRowCopies();
        const int W = target.width();
        const QVector<int> starts = nearestRunStarts(h, target.height());
        QVector<xcb_rectangle_t> firstRows;
        int longest = 0;
        for (int i = 0; i < h; ++i) {
            if (starts.at(i) < starts.at(i + 1))
                firstRows.append(xcb_rectangle_t{ 0, int16_t(starts.at(i)), uint16_t(W), 1 });
            longest = std::max(longest, starts.at(i + 1) - starts.at(i));
        }
        discard(c, xcb_render_set_picture_clip_rectangles_checked(
                       c, windowPicture, 0, 0, firstRows.size(), firstRows.constData()));
        // No GraphicsExpose events: every row read is seen.
        const uint32_t exposures = 0;
        for (int shift = 1; shift < longest; shift *= 2) {
            QVector<xcb_rectangle_t> rows;
            for (int i = 0; i < h; ++i) {
                const int from = starts.at(i) + shift;
                const int to = std::min(starts.at(i) + 2 * shift, starts.at(i + 1));
                if (from < to) {
                    rows.append(
                        xcb_rectangle_t{ 0, int16_t(from), uint16_t(W), uint16_t(to - from) });
                }
            }
            const xcb_gcontext_t step = xcb_generate_id(c);
            discard(c, xcb_create_gc_checked(c, step, window, XCB_GC_GRAPHICS_EXPOSURES,
                                             &exposures));
            discard(c, xcb_set_clip_rectangles_checked(c, XCB_CLIP_ORDERING_YX_BANDED, step, 0,
                                                       0, rows.size(), rows.constData()));
            copies.steps.append(step);
        }
        copies.target = target;
        copies.imageHeight = h;
    }
    // Back to stretching every row.
    void freeRowCopies()
    {
        if (!copies.target.isValid())
            return;
        for (const xcb_gcontext_t &step : copies.steps)
            discard(c, xcb_free_gc_checked(c, step));
        const uint32_t noClip = XCB_NONE;
        discard(c, xcb_render_change_picture_checked(c, windowPicture, XCB_RENDER_CP_CLIP_MASK,
                                                     &noClip));
        copies = RowCopies();
    }
    void freeImage()
    {
        if (isReading)
            xcb_discard_reply(c, reading);
        isReading = false;
        detachSegment(c, &segment, true);
        if (picture) {
            discard(c, xcb_render_free_picture_checked(c, picture));
            discard(c, xcb_free_gc_checked(c, gc));
            discard(c, xcb_free_pixmap_checked(c, pixmap));
        }
        picture = 0;
        image = QSize();
    }

    xcb_connection_t *c;
    xcb_window_t window = 0;
    xcb_render_picture_t windowPicture = 0;
    // The frame's copy on the server, at the image's size.
    QSize image;
    xcb_pixmap_t pixmap = 0;
    xcb_gcontext_t gc = 0;
    xcb_render_picture_t picture = 0;
    // The transform the picture has now.
    xcb_render_transform_t transform = {};
    // The frame's way to the server, where shared memory serves, and the
    // request whose answer says the server has read the last frame put
    // through it.
    Segment segment;
    unsigned int reading = 0;
    bool isReading = false;
    // Rows copied down the window: set up for this target and image height.
    struct RowCopies
    {
        QSize target;
        int imageHeight = 0;
        QVector<xcb_gcontext_t> steps;
    };
    RowCopies copies;
};

ServerStretch::ServerStretch() = default;

ServerStretch::~ServerStretch() = default;

void ServerStretch::forgetChecks()
{
    checks().clear();
}

void ServerStretch::refuseSharedMemory(const bool &refuse)
{
    s_sharingRefused = refuse;
}

bool ServerStretch::isAvailable()
{
    xcb_connection_t *c = ToolkitX11::connection();
    return c && askRender(c);
}

bool ServerStretch::isExact(const QSize &image, const QSize &target, QString *why)
{
    if (why)
        why->clear();
    if (image.isEmpty() || target.isEmpty())
        return false;
    const quint64 k = key(image, target);
    const auto known = checks().constFind(k);
    if (known != checks().constEnd())
        return known->exact;

    QString failure;
    Check check;
    xcb_connection_t *c = ToolkitX11::connection();
    if (!c)
        failure = QStringLiteral("not on X11");
    else if (!askRender(c))
        failure = render().missing;
    else
        check = checkOnServer(c, image, target, s_scaleError, &failure);
    checks().insert(k, check);
    if (why) {
        if (check.exact) {
            QString noSharing;
            const QString handover = sharedMemoryUsable(c, &noSharing)
                ? QStringLiteral("frames handed over in shared memory")
                : QStringLiteral("frames sent in requests (%1)").arg(noSharing);
            *why = QStringLiteral("server stretch of %1 over %2: exact with scales %3, %4 "
                                  "(16.16) in %5 band(s) of columns and %6 of rows; %7")
                       .arg(sizeText(image), sizeText(target))
                       .arg(check.x.scale).arg(check.y.scale)
                       .arg(check.x.bands.size()).arg(check.y.bands.size())
                       .arg(handover);
        } else {
            *why = QStringLiteral("in-process stretch of %1 over %2: %3")
                       .arg(sizeText(image), sizeText(target), failure);
        }
    }
    return check.exact;
}

namespace {

// The check of a pair of sizes that found the server's stretch exact; null
// otherwise.
const Check *exactCheck(const QImage &image, const QSize &target)
{
    if (image.format() != QImage::Format_RGB32)
        return nullptr;
    const auto check = checks().constFind(key(image.size(), target));
    return check != checks().constEnd() && check->exact ? &*check : nullptr;
}

} // namespace

bool ServerStretch::draw(const NativeWindow::Handle &window, const QImage &image,
                         const QSize &target, const bool &wholly)
{
    xcb_connection_t *c = ToolkitX11::connection();
    const Check *check = exactCheck(image, target);
    if (!c || !XWindowId::isValid(window) || !check)
        return false;
    if (!m_resources || m_resources->c != c)
        m_resources.reset(new Resources(c));
    Resources &r = *m_resources;

    const xcb_window_t id = static_cast<xcb_window_t>(window);
    if (r.window != id) {
        r.freeWindowPicture();
        xcb_generic_error_t *error = nullptr;
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            c, xcb_get_window_attributes(c, id), &error));
        std::free(error);
        const xcb_render_pictformat_t format = attributes ? formatOfVisual(attributes->visual) : 0;
        if (!format)
            return false;
        r.windowPicture = xcb_generate_id(c);
        discard(c, xcb_render_create_picture_checked(c, r.windowPicture, id, format, 0, nullptr));
        r.window = id;
    }
    r.stretch(image, *check, s_scaleError, target, wholly);
    xcb_flush(c);
    return true;
}

QVector<QImage> ServerStretch::grab(const QVector<QImage> &frames, const QSize &target,
                                    const bool &wholly)
{
    xcb_connection_t *c = ToolkitX11::connection();
    QVector<QImage> pictures;
    for (const QImage &frame : frames) {
        if (!c || !exactCheck(frame, target))
            return pictures;
    }
    // Drawn as into a window, into a pixmap of the window's size, one frame
    // after another with nothing waited for between them; after each, the
    // picture is copied aside, and all are read back at the end.
    const xcb_window_t root = firstScreen(c)->root;
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    discard(c, xcb_create_pixmap_checked(c, 24, pixmap, root, target.width(), target.height()));
    discard(c, xcb_create_gc_checked(c, gc, pixmap, 0, nullptr));
    QVector<xcb_pixmap_t> kept;
    {
        Resources r(c);
        r.window = pixmap;
        r.windowPicture = xcb_generate_id(c);
        discard(c, xcb_render_create_picture_checked(c, r.windowPicture, pixmap, render().rgb24,
                                                     0, nullptr));
        for (const QImage &frame : frames) {
            r.stretch(frame, *exactCheck(frame, target), s_scaleError, target, wholly);
            kept.append(xcb_generate_id(c));
            discard(c, xcb_create_pixmap_checked(c, 24, kept.last(), root, target.width(),
                                                 target.height()));
            discard(c, xcb_copy_area_checked(c, pixmap, kept.last(), gc, 0, 0, 0, 0,
                                             target.width(), target.height()));
        }
    }
    const int stride = target.width() * 4;
    for (const xcb_pixmap_t &copy : kept) {
        const Reply<xcb_get_image_reply_t> shown =
            readBack(c, copy, target.width(), target.height());
        if (!shown || xcb_get_image_data_length(shown.get()) < stride * target.height())
            break;
        QImage picture(target, QImage::Format_RGB32);
        for (int y = 0; y < target.height(); ++y)
            std::memcpy(picture.scanLine(y), xcb_get_image_data(shown.get()) + y * stride, stride);
        pictures.append(picture);
    }
    for (const xcb_pixmap_t &copy : kept)
        discard(c, xcb_free_pixmap_checked(c, copy));
    discard(c, xcb_free_gc_checked(c, gc));
    discard(c, xcb_free_pixmap_checked(c, pixmap));
    xcb_flush(c);
    return pictures;
}
