// Draws the program's icon with its own wave model and writes it as a
// multi-image .ico: 16, 24, 32 and 48 pixels square plus a second copy of the
// 32-pixel image, all 32-bit and fully opaque.
//
//   makeicon OUT.ico [PREVIEW.png]   write the icon (and an enlarged preview)
//   makeicon --check ICON.ico        exit 1 unless ICON.ico is what it draws
//
// The sources are placed by a fixed seed, so the same icon comes out every
// time and the committed one can be checked against this tool.

#include "render/cgradient.h"
#include "render/ctablesin.h"
#include "render/rgb.h"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace {

// Every icon size divides the drawing size, so each pixel of an image is the
// mean of a whole block of drawn pixels.
const int kDrawSize = 192;
const int kImageSizes[] = {16, 24, 32, 48, 32};
const unsigned kSeed = 9;

// Two purples and a blue. Each source's rings run from black to its colour
// over the upper half of the wave only, so that narrow bands cross a dark
// ground instead of filling the small picture with mid-tones. The colours
// are folded in a running average, so the blue, folded last, weighs as much
// as both purples together.
const QRgb kColors[] = {0xe040ff, 0xa030ff, 0x3060ff};

struct Source
{
    double x0;
    double y0;
    double scale;
    CGradient gradient;
};

// A draw in [0, 1) from the raw generator output: the standard fixes the
// generator's sequence, but not how its distributions use it.
double unit(std::mt19937 &generator)
{
    return generator() / 4294967296.0;
}

QVector<QRgb> drawWaves()
{
    std::mt19937 generator(kSeed);
    const int n = kDrawSize;
    const int count = int(sizeof kColors / sizeof kColors[0]);
    QVector<Source> sources(count);
    for (int i = 0; i < count; ++i) {
        Source &s = sources[i];
        // Centres off the picture or near its edge curve the bands gently.
        s.x0 = (unit(generator) * 1.6 - 0.3) * n;
        s.y0 = (unit(generator) * 1.6 - 0.3) * n;
        const double mx = std::max(n - s.x0, s.x0);
        const double my = std::max(n - s.y0, s.y0);
        s.scale = 0.05 * (mx * mx + my * my);
        s.gradient.addStop(QColor(Qt::black).rgb());
        s.gradient.addStop(QColor(Qt::black).rgb());
        s.gradient.addStop(kColors[i]);
        s.gradient.build();
    }
    const double phase = -10 * unit(generator);

    const CTableSin table;
    QVector<QRgb> pixels(n * n);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            QRgb pixel = 0;
            for (int i = 0; i < count; ++i) {
                const Source &s = sources.at(i);
                const double r2 = (x - s.x0) * (x - s.x0) + (y - s.y0) * (y - s.y0);
                const double v = table.value(r2 / s.scale + phase);
                const QRgb color = s.gradient.colorForSine(v);
                pixel = i == 0 ? color : averageRgb(pixel, color);
            }
            pixels[y * n + x] = pixel;
        }
    }
    return pixels;
}

QImage shrink(const QVector<QRgb> &pixels, int size)
{
    const int block = kDrawSize / size;
    QImage image(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            int r = 0;
            int g = 0;
            int b = 0;
            for (int dy = 0; dy < block; ++dy) {
                for (int dx = 0; dx < block; ++dx) {
                    const QRgb p = pixels.at((y * block + dy) * kDrawSize + x * block + dx);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            }
            const int area = block * block;
            row[x] = qRgba((r + area / 2) / area, (g + area / 2) / area, (b + area / 2) / area, 255);
        }
    }
    return image;
}

void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

void put32(QByteArray &out, std::uint32_t value)
{
    put16(out, int(value & 0xffff));
    put16(out, int(value >> 16));
}

// One icon image: a bottom-up 32-bit bitmap whose header counts the height
// twice (colour rows, then the 1-bit mask rows), then the mask, all zero,
// so that every pixel is opaque.
QByteArray iconImage(const QImage &image)
{
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, std::uint32_t(size));
    put32(out, std::uint32_t(2 * size));
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, std::uint32_t(size * size * 4 + maskStride * size));
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x)
            put32(out, row[x]);
    }
    out.append(QByteArray(maskStride * size, '\0'));
    return out;
}

QByteArray iconFile(const QVector<QImage> &images)
{
    QVector<QByteArray> bodies;
    for (const QImage &image : images)
        bodies.append(iconImage(image));

    QByteArray out;
    put16(out, 0);
    put16(out, 1);
    put16(out, images.size());
    std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
    for (int i = 0; i < images.size(); ++i) {
        const int size = images.at(i).width();
        out.append(char(size));
        out.append(char(size));
        out.append('\0');
        out.append('\0');
        put16(out, 1);
        put16(out, 32);
        put32(out, std::uint32_t(bodies.at(i).size()));
        put32(out, offset);
        offset += std::uint32_t(bodies.at(i).size());
    }
    for (const QByteArray &body : bodies)
        out.append(body);
    return out;
}

// The images side by side, each enlarged four times, for the documentation.
QImage preview(const QVector<QImage> &images)
{
    const int zoom = 4;
    const int gap = 16;
    int width = gap;
    for (const QImage &image : images)
        width += image.width() * zoom + gap;
    const int height = kDrawSize + 2 * gap;
    QImage sheet(width, height, QImage::Format_RGB32);
    sheet.fill(QColor(0xe8, 0xe8, 0xe8));
    QPainter painter(&sheet);
    int x = gap;
    for (const QImage &image : images) {
        const int side = image.width() * zoom;
        painter.drawImage(QRect(x, height - gap - side, side, side), image);
        x += side + gap;
    }
    return sheet;
}

bool writeFile(const char *path, const QByteArray &data)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
        std::fprintf(stderr, "makeicon: cannot write %s\n", path);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool checking = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    if (!checking && (argc < 2 || argc > 3 || argv[1][0] == '-')) {
        std::fprintf(stderr, "usage: makeicon OUT.ico [PREVIEW.png]\n"
                             "       makeicon --check ICON.ico\n");
        return 2;
    }

    const QVector<QRgb> pixels = drawWaves();
    QVector<QImage> images;
    for (int size : kImageSizes)
        images.append(shrink(pixels, size));
    const QByteArray icon = iconFile(images);

    if (checking) {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "makeicon: cannot read %s\n", argv[2]);
            return 1;
        }
        if (file.readAll() != icon) {
            std::fprintf(stderr, "makeicon: %s differs from the icon this tool draws; "
                                 "run makeicon to regenerate it\n", argv[2]);
            return 1;
        }
        std::printf("%s is up to date\n", argv[2]);
        return 0;
    }

    if (!writeFile(argv[1], icon))
        return 1;
    if (argc == 3 && !preview(images).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "makeicon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
