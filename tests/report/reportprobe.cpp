/*
 * Reads back what a report run paints or writes, so that tests can check the output instead of
 * trusting the designer. A run paints a page through a QPainter on TextDevice, whose TextEngine
 * keeps the pieces of text and drops the rest. printedTexts gives those raw pieces, printedLines
 * orders them into lines, and printedPages repeats that for each page. PDF files are checked from
 * their bytes or through the external pdftotext program.
 */
#include "reportprobe.h"

#include <report/reportdesigner.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTextItem>

#include <algorithm>
#include <cmath>
#include <map>

namespace ore::test {

namespace {

// A paint engine that keeps the text it is given and draws nothing.
class TextEngine : public QPaintEngine {
public:
    TextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        // The painter reports only what changed, so the last transform has to be kept for the text
        // items that follow.
        if (state.state() & QPaintEngine::DirtyTransform) m_transform = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        // The point comes in the painter's own coordinates; mapping it makes pieces drawn under
        // different transforms comparable on the page.
        texts.append({item.text(), m_transform.map(p), item.font().bold()});
    }
    Type type() const override { return QPaintEngine::User; }

    QList<PrintedText> texts;

private:
    QTransform m_transform;
};

class TextDevice : public QPaintDevice {
public:
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextEngine engine;

protected:
    // 297 mm at 72 dots per inch is 297 / 25.4 * 72 = 842, so one device unit is one point. Both
    // sides use the long side of A4, which gives room for either orientation.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
            case PdmHeight:
                return 842;
            case PdmWidthMM:
            case PdmHeightMM:
                return 297;
            case PdmNumColors:
                return 0x7fffffff;
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 72;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
};

}  // namespace

QList<PrintedText> printedTexts(const ore::report::ReportRun& run, int page) {
    TextDevice device;
    QPainter p(&device);
    run.paintPage(p, page);
    p.end();
    return device.engine.texts;
}

QStringList printedLines(const ore::report::ReportRun& run, int page) {
    std::map<long, QList<PrintedText>> byLine;
    // Base lines are rounded to half points, which absorbs small differences: 100.1 and 100.2 both
    // give key 200, while 100.4 gives 201. The map's key order then yields the lines from top to
    // bottom.
    for (const PrintedText& t : printedTexts(run, page)) byLine[std::lround(t.at.y() * 2)].append(t);
    QStringList out;
    for (auto& [y, pieces] : byLine) {
        // Painting order need not be reading order, so the pieces are sorted from left to right;
        // those at the same x keep their painting order.
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const PrintedText& a, const PrintedText& b) { return a.at.x() < b.at.x(); });
        QStringList parts;
        for (const PrintedText& t : pieces) parts << t.text;
        out << parts.join(QStringLiteral(" | "));
    }
    return out;
}

QList<QStringList> printedPages(const ore::report::ReportRun& run) {
    QList<QStringList> out;
    for (int i = 0; i < run.pageCount(); ++i) out << printedLines(run, i);
    return out;
}

int pdfPageCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray pdf = f.readAll();
    if (!pdf.startsWith("%PDF") || !pdf.trimmed().endsWith("%%EOF")) return -1;
    // The character after "/Page" must not be an "s", or the "/Pages" nodes of the page tree would
    // be counted too.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next()) ++n;
    return n;
}

QString pdfText(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // A missing program, one that runs over 60 seconds and one that exits with an error all give
    // the empty text.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, not only a file that cannot be opened.
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

}  // namespace ore::test
