#include "serverstretch.h"

#include "gdistretch.h"

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <string>

// GDI's own arithmetic decides which image pixel a window pixel shows, and
// it offers no transform to adjust: a pair of sizes it does not stretch by
// the rule is left to the view.

namespace {

QHash<quint64, bool> &checks()
{
    static QHash<quint64, bool> c;
    return c;
}

quint64 key(const QSize &image, const QSize &target)
{
    return (quint64(quint16(image.width())) << 48) | (quint64(quint16(image.height())) << 32)
        | (quint64(quint16(target.width())) << 16) | quint64(quint16(target.height()));
}

bool knownExact(const QImage &image, const QSize &target)
{
    return image.format() == QImage::Format_RGB32 && image.bytesPerLine() == image.width() * 4
        && checks().value(key(image.size(), target), false);
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

int ServerStretch::s_scaleError = 0;

// GDI keeps nothing of a window's between frames.
struct ServerStretch::Resources
{
};

ServerStretch::ServerStretch() = default;

ServerStretch::~ServerStretch() = default;

void ServerStretch::forgetChecks()
{
    checks().clear();
}

bool ServerStretch::isAvailable()
{
    return true;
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
        return *known;
    std::string failure;
    const bool exact = GdiStretch::check(image.width(), image.height(), target.width(),
                                         target.height(), s_scaleError, &failure);
    checks().insert(k, exact);
    if (why) {
        *why = exact ? QStringLiteral("GDI stretch of %1 over %2: exact")
                           .arg(sizeText(image), sizeText(target))
                     : QStringLiteral("in-process stretch of %1 over %2: %3")
                           .arg(sizeText(image), sizeText(target),
                                QString::fromStdString(failure));
    }
    return exact;
}

// GDI stretches the whole window in one call, seen or not.
bool ServerStretch::draw(const NativeWindow::Handle &window, const QImage &image,
                         const QSize &target, const bool &)
{
    return knownExact(image, target)
        && GdiStretch::draw(window, image.constBits(), image.width(), image.height(),
                            target.width(), target.height(), s_scaleError);
}

QVector<QImage> ServerStretch::grab(const QVector<QImage> &frames, const QSize &target,
                                    const bool &)
{
    QVector<QImage> pictures;
    for (const QImage &image : frames) {
        if (!knownExact(image, target))
            break;
        QImage picture(target, QImage::Format_RGB32);
        if (!GdiStretch::read(image.constBits(), image.width(), image.height(), target.width(),
                              target.height(), s_scaleError, target.width(), target.height(),
                              reinterpret_cast<std::uint32_t *>(picture.bits())))
            break;
        pictures.append(picture);
    }
    return pictures;
}

// Every frame goes to GDI from the process's own memory.
void ServerStretch::refuseSharedMemory(const bool &)
{
}
