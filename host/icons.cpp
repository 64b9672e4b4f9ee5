/*
 * Turns a command name into a QIcon that draws its SVG resource afresh for each size instead of
 * stretching a bitmap. commandIcon builds the engine; QIcon then calls paint or pixmap, and both
 * end in scaledPixmap, which renders once and keeps the result in the application-wide
 * QPixmapCache. The engine itself holds only the path, so a clone needs nothing else.
 */
#include "icons.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace ore::host {

namespace {

// How much of a disabled picture shows through.
constexpr qreal kDisabledOpacity = 0.4;

class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(const QString& path) : m_path(path) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // size is in device pixels here: QIcon has already multiplied it by the scale.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal) override {
        if (size.isEmpty()) return {};
        const bool disabled = mode == QIcon::Disabled;
        // Whatever changes the pixels must be in the key, or one picture would be served for
        // another. Only Disabled looks different, so the other modes share an entry, as do both
        // icon states.
        const QString key = QStringLiteral("ore-icon:%1:%2x%3:%4")
                                .arg(m_path)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(disabled ? 1 : 0);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached)) return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is read again below.
            QSvgRenderer renderer(m_path);
            QPainter p(&image);
            renderer.render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        if (disabled) image = greyedOut(image);
        cached = QPixmap::fromImage(image);
        QPixmapCache::insert(key, cached);
        return cached;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // On a screen with scale 1.5, a 24x24 rect asks for 36x36 pixels; marking the pixmap with
        // the same 1.5 makes it fill the 24x24 rect pixel for pixel.
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = scaledPixmap(rect.size() * scale, mode, state, scale);
        pm.setDevicePixelRatio(scale);
        painter->drawPixmap(rect, pm);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SvgIconEngine(m_path); }
    QString key() const override { return QStringLiteral("ore-svg"); }
    QString iconName() override { return m_path; }
    bool isNull() override { return !QFile::exists(m_path); }

private:
    static QImage greyedOut(const QImage& source) {
        // Straight alpha lets grey and opacity be worked out apart; in the premultiplied format
        // the colours would have to be scaled too. A pixel of alpha 200 comes out with 80.
        QImage out = source.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb c = line[x];
                const int g = qGray(c);
                line[x] = qRgba(g, g, g, int(qAlpha(c) * kDisabledOpacity));
            }
        }
        return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }

    QString m_path;
};

}  // namespace

QIcon commandIcon(const QString& name) {
    const QString path = QStringLiteral(":/ore/icons/%1.svg").arg(name);
    if (!QFile::exists(path)) return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new SvgIconEngine(path));
}

QIcon applicationIcon() {
    return commandIcon(QStringLiteral("ore08100"));
}

}  // namespace ore::host
