#include "icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPixmapCache>
#include <QSvgRenderer>

namespace ore::host {

namespace {

// How much of a disabled picture shows through.
constexpr qreal kDisabledOpacity = 0.4;

// The pictures are drawn in the Tango palette, their outlines in its dark shades. On a dark palette
// those outlines would vanish into the button and leave only the fills (a magnifier becomes a light
// dot), so there the dark shades are drawn in the light ones of the same colours instead.
bool darkPalette() {
    return QGuiApplication::palette().color(QPalette::Button).lightness() < 128;
}

QByteArray svgFor(const QString& path, bool dark) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray svg = file.readAll();
    if (dark) {
        // Each dark shade by the light one of its Tango family.
        static const std::pair<const char*, const char*> kInks[] = {
            {"#2e3436", "#eeeeec"}, {"#555753", "#d3d7cf"}, {"#888a85", "#babdb6"}, {"#204a87", "#729fcf"},
            {"#a40000", "#ef2929"}, {"#8f5902", "#e9b96e"}, {"#6b4f24", "#e9b96e"}, {"#9c7436", "#e0b46c"},
            {"#4e9a06", "#8ae234"}, {"#2e6b02", "#73d216"}, {"#ce5c00", "#fcaf3e"}, {"#c4a000", "#fce94f"}};
        for (const auto& [from, to] : kInks) svg.replace(from, to);
    }
    return svg;
}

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
        const bool dark = darkPalette();
        const QString key = QStringLiteral("ore-icon:%1:%2x%3:%4%5")
                                .arg(m_path)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(disabled ? 1 : 0)
                                .arg(dark ? 1 : 0);
        QPixmap cached;
        if (QPixmapCache::find(key, &cached)) return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QSvgRenderer renderer(svgFor(m_path, dark));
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
