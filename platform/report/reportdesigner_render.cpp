// A layout run over its data: bands, pages and the painting of one page at a time.

#include "reportdesigner_p.h"

#include <data/errors.h>
#include <data/format.h>

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace ore::report {

using ore::data::FieldKind;
using namespace geo;

namespace {

// Measuring and painting both step by these constants. A literal in one place only would make the
// text drift from the height reserved for it.
constexpr double kHeaderLineStep = 11;  // each further line of a group header
constexpr double kSubtitleStep = 12;
constexpr double kTitleLineH = 20;

// Gives 1 for 0 or less. A qint64 holds powers up to 10 to the 18th, which bounds the decimals a
// total can have.
qint64 pow10(int n) {
    qint64 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// Dates are written without their time, and an invalid date and time gives an empty text.
QString paramText(const ReportParam& p) {
    const QVariant& v = p.value();
    if (v.metaType().id() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        return dt.isValid() ? dt.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    if (v.metaType().id() == QMetaType::QDate) return v.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    return v.toString();
}

// The words of a text, each no wider than width: a word that is wider is cut where it must.
void breakWord(const QString& word, const QFontMetricsF& fm, double width, QStringList& out) {
    QString piece;
    for (QChar c : word) {
        // The test for an empty piece lets through a single character wider than the column;
        // without it such a character would add empty pieces to the list.
        if (!piece.isEmpty() && fm.horizontalAdvance(piece + c) > width) {
            out << piece;
            piece.clear();
        }
        piece += c;
    }
    if (!piece.isEmpty()) out << piece;
}

}  // namespace

// The size is in pixels because the page is laid out in units of 1/72 inch and the painter is
// scaled: 8 here comes out as 8 points on paper at any resolution. A size in points would be
// converted for the device and then scaled again.
QFont reportFont(int pixels, bool bold) {
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixels);
    // Latin text needs no shaping; without it "ff", "fi" and "fl" stay two letters instead of a
    // ligature glyph, so the PDF's text searches and copies as it was written ("Buffet").
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setBold(bold);
    return f;
}

// Measures with the font alone, not with a device, so screen, PDF and printer get the same line
// breaks.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines) {
    return wrapText(text, QFontMetricsF(font), width, maxLines);
}

// Fills each line with as many words as fit and cuts a word that is wider than a whole line. Text
// that fits is returned untouched, with its repeated spaces, while wrapped text is joined again
// with single ones.
QStringList wrapText(const QString& text, const QFontMetricsF& fm, double width, int maxLines) {
    // One empty line rather than none, so callers that size a band by the number of lines count at
    // least 1.
    if (text.isEmpty()) return {QString()};
    if (fm.horizontalAdvance(text) <= width) return {text};
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + u' ' + word;
        if (fm.horizontalAdvance(joined) <= width) {
            line = joined;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        line.clear();
        if (fm.horizontalAdvance(word) <= width) {
            line = word;
            continue;
        }
        QStringList pieces;
        breakWord(word, fm, width, pieces);
        // The tail of a cut word stays open, so the next word can follow it on the same line; the
        // other pieces are full lines.
        line = pieces.takeLast();
        lines << pieces;
    }
    if (!line.isEmpty()) lines << line;
    if (lines.size() > maxLines) {
        const QString rest = QStringList(lines.mid(maxLines - 1)).join(u' ');
        lines = lines.mid(0, maxLines - 1);
        lines << fm.elidedText(rest, Qt::ElideRight, width);
    }
    return lines;
}

// --- Values ---------------------------------------------------------------------------------

QVariant ReportRun::Private::value(int row, const QString& field) const {
    // An unknown field gives an invalid value, which valueText later turns into an empty text
    // instead of an error.
    const int i = data->fieldIndex.value(field, -1);
    if (i < 0 || !data->dataSet) return {};
    return data->dataSet->valueAt(row, i);
}

namespace {

// The text of a value before any mask. The column may be null, for a field that no column shows;
// the general format of the kind is used then.
QString valueText(const QVariant& v, FieldKind kind, const ReportColumn* col) {
    if (!v.isValid() || v.isNull()) return {};
    switch (kind) {
        case FieldKind::Float:
            return col && !col->format.isEmpty() ? ore::data::formatFloat(col->format, v.toDouble())
                                                 : ore::data::formatNumber(v.toDouble());
        case FieldKind::Integer:
            return col && !col->format.isEmpty() ? ore::data::formatFloat(col->format, v.toDouble())
                                                 : QString::number(v.toLongLong());
        case FieldKind::DateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.toString(col && !col->format.isEmpty() ? col->format : QStringLiteral("dd/MM/yyyy"));
        }
        default:
            return v.toString().trimmed();
    }
}

}  // namespace

// The text as printed, also used to measure the row. A match in the column's own texts wins and
// returns at once, so no mask touches it. After that a mask picked by the person type in another
// field goes before the column's fixed one.
QString ReportRun::Private::cellText(int row, int column) const {
    const ReportColumn& c = layout.columns[column];
    QString text = valueText(value(row, c.field), data->kinds.value(c.field, FieldKind::String), &c);
    if (!c.texts.isEmpty()) {
        const auto it = c.texts.constFind(text.trimmed());
        if (it != c.texts.cend()) return it.value();
    }
    if (!c.maskByPersonType.isEmpty())
        text = ore::data::formatMaskText(ore::data::personTypeMask(value(row, c.maskByPersonType).toString()),
                                         text);
    else if (!c.mask.isEmpty())
        text = ore::data::formatMaskText(c.mask, text);
    return text;
}

// A field that is also a column gets that column's format and mask, so a group header shows it
// just as the table does. With several columns on one field, the first decides.
QString ReportRun::Private::fieldText(int row, const QString& field) const {
    for (int i = 0; i < layout.columns.size(); ++i)
        if (layout.columns[i].field == field) return cellText(row, i);
    return valueText(value(row, field), data->kinds.value(field, FieldKind::String), nullptr);
}

// Replaces each name in braces. A field of the row goes before a parameter of the same name, and a
// name that is neither disappears from the text. A negative row means there is no row, so only
// parameters are filled in.
QString ReportRun::Private::expand(const QString& text, int row) const {
    static const QRegularExpression re(QStringLiteral("\\{([A-Za-z0-9_]+)\\}"));
    QString out;
    qsizetype last = 0;
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        // Names are looked up in capitals, so {cidade} and {CIDADE} are the same.
        const QString name = m.captured(1).toUpper();
        if (row >= 0 && data->fieldIndex.contains(name))
            out += fieldText(row, name);
        else if (const ReportParam* p = data->params.find(name))
            out += paramText(*p);
        last = m.capturedEnd();
    }
    return out + text.mid(last);
}

// The reverse of units: with two decimals, 1235 units are divided by 100 and formatted as 12.35.
// Without a format the units are whole numbers and are printed as they are.
QString ReportRun::Private::sumText(const QVector<qint64>& sums, int totalIndex) const {
    const ReportColumn& c = layout.columns[totalCols[totalIndex]];
    const qint64 units = sums[totalIndex];
    if (c.format.isEmpty()) return QString::number(units);
    return ore::data::formatFloat(c.format, double(units) / double(pow10(decimals[totalIndex])));
}

// Both paginate and paint take the height from here, so a band fills exactly the room that was
// counted for it. A detail of 3 lines takes kDetailH plus 2 times kLineStep.
double ReportRun::Private::bandHeight(const Band& b) const {
    switch (b.kind) {
        case Band::GroupHeader:
            return kGroupHeaderH + (b.lines - 1) * kHeaderLineStep;
        case Band::Detail:
        case Band::TotalRow:
            return kDetailH + (b.lines - 1) * kLineStep;
        case Band::Empty:
            return kGroupHeaderH;
        default:
            return kTotalH + (b.lines - 1) * kLineStep;
    }
}

// --- Bands ----------------------------------------------------------------------------------

void ReportRun::Private::build(const std::function<bool(int, int)>& progress) {
    page = layout.landscape ? QSizeF(842, 595) : QSizeF(595, 842);
    printedAt = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    layOutColumns();
    layOutHeader();
    selectRows();
    buildBands(progress);
}

// The widths in a layout are shares, not points: columns of 1 and 3 get a quarter and three
// quarters of the width between the margins. It also lists the columns that have totals; totalCols
// and decimals run in parallel, and a total index points into both.
void ReportRun::Private::layOutColumns() {
    const double w = page.width() - 2 * kMargin;
    double share = 0;
    for (const ReportColumn& c : layout.columns) share += c.width;
    colX.clear();
    colW.clear();
    double x = 0;
    for (const ReportColumn& c : layout.columns) {
        colX << x;
        colW << w * c.width / share;
        x += colW.last();
    }
    totalCols.clear();
    decimals.clear();
    for (int i = 0; i < layout.columns.size(); ++i)
        if (layout.columns[i].total) {
            totalCols << i;
            decimals << (layout.columns[i].format.isEmpty() ? 0 : formatDecimals(layout.columns[i].format));
        }
}

// The page header is the same on every page.
void ReportRun::Private::layOutHeader() {
    const double w = page.width() - 2 * kMargin;
    subtitle.clear();
    // Expanded without a row, as the header belongs to no row: only parameters can appear in a
    // subtitle.
    for (const QString& line : layout.subtitle) subtitle << wrapText(expand(line, -1), reportFont(9), w, 4);
    columnTitleLines.clear();
    int titleLines = 1;
    for (int i = 0; i < layout.columns.size(); ++i) {
        // The width less 4, the font and the limit of 3 lines must match those in paint, or the
        // titles would not fit the grey box measured here.
        const int n = int(wrapText(layout.columns[i].title, reportFont(8, true), colW[i] - 4, 3).size());
        columnTitleLines << n;
        titleLines = std::max(titleLines, n);
    }
    titlesH = 14 + (titleLines - 1) * kLineStep;
    // The same sum that paint walks through: title, at least one subtitle step, 6 above and 6
    // below the rule, then the titles. One subtitle and titles of one line make 20 + 12 + 12 + 14
    // = 58.
    headerH = kTitleLineH + kSubtitleStep * std::max<qsizetype>(1, subtitle.size()) + 12 + titlesH;
}

// The rows the layout prints: those its filter keeps.
void ReportRun::Private::selectRows() {
    rows.clear();
    ore::data::ClientDataSet* ds = data->dataSet;
    // A data set that is absent or not open counts as having no rows, which leads to the page
    // saying that nothing was found.
    const int n = ds && ds->active() ? ds->recordCount() : 0;
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        bool keep = true;
        // The key of a filter entry is a field and its value names a parameter. A parameter that
        // is missing or empty does not filter at all; the others must all match, compared as
        // trimmed text.
        for (auto it = layout.filter.begin(); it != layout.filter.end() && keep; ++it) {
            const ReportParam* p = data->params.find(it.value());
            const QString wanted = p ? p->value().toString().trimmed() : QString();
            if (!wanted.isEmpty() && value(r, it.key()).toString().trimmed() != wanted) keep = false;
        }
        if (keep) rows << r;
    }
}

// Such rows come in the data beside the lines they total, and addGroup keeps them out of the sum
// so that nothing counts twice.
bool ReportRun::Private::isTotalRow(int row) const {
    return !layout.totalRowField.isEmpty() &&
           value(row, layout.totalRowField).toString().trimmed() == layout.totalRowValue;
}

// What the reader sees is what is summed: each amount as printed, in units of its last decimal.
qint64 ReportRun::Private::units(int row, int totalIndex) const {
    const ReportColumn& c = layout.columns[totalCols[totalIndex]];
    const QVariant v = value(row, c.field);
    if (v.isNull() || !v.isValid()) return 0;
    if (c.format.isEmpty()) return std::llround(v.toDouble());
    double printed = 0;
    // If the printed text cannot be read back as a number, the stored value is rounded instead.
    if (!ore::data::parseFloat(ore::data::formatFloat(c.format, v.toDouble()), &printed))
        printed = v.toDouble();
    return std::llround(printed * double(pow10(decimals[totalIndex])));
}

// Lines of a row's detail band. Names, units and places repeat from row to row; shaping each text
// once keeps a report of a thousand pages quick to lay out.
class ReportRun::Private::LineCounter {
public:
    // The two fonts are those that paint sets for a detail and for a total row; a different size
    // here would give bands of the wrong height.
    explicit LineCounter(const Private& run)
        : m_run(run), m_fm{QFontMetricsF(reportFont(8)), QFontMetricsF(reportFont(8, true))} {}

    quint8 lines(int row, bool total) {
        const QFontMetricsF& fm = m_fm[total ? 1 : 0];
        QHash<QString, double>& known = m_widths[total ? 1 : 0];
        // Keeps the cache from growing without limit on data with few repeats. It is emptied
        // before a row starts, so no iterator is in use.
        if (known.size() > 100000) known.clear();
        int most = 1;
        for (int c = 0; c < m_run.layout.columns.size(); ++c) {
            // A column that does not wrap is shortened to one line when painted, so it cannot make
            // the row taller.
            if (!m_run.layout.columns[c].wrap) continue;
            const QString t = m_run.cellText(row, c);
            auto it = known.constFind(t);
            if (it == known.cend()) it = known.insert(t, fm.horizontalAdvance(t));
            // The same width as in paintCells. Text that fits skips the wrapping, which is the
            // costly part.
            if (it.value() <= m_run.colW[c] - 4) continue;
            most = std::max(most, int(wrapText(t, fm, m_run.colW[c] - 4).size()));
        }
        return quint8(most);
    }

private:
    // Refers to the run, whose columns must be laid out first and must not change while this
    // lives.
    const Private& m_run;
    QFontMetricsF m_fm[2];
    // One cache for each font, since the same text is wider in bold.
    QHash<QString, double> m_widths[2];
};

void ReportRun::Private::buildBands(const std::function<bool(int, int)>& progress) {
    bands.clear();
    groupSums.clear();
    groupHeaderBand.clear();
    grandSums = QVector<qint64>(totalCols.size(), 0);
    // With no rows there is one band with the message and no total, not even a zero one.
    if (rows.isEmpty()) {
        bands.append({Band::Empty, 1, -1, -1});
        return;
    }
    LineCounter counter(*this);
    int group = 0;
    // A group is a stretch of neighbouring rows with an equal value, so the data must come sorted
    // by that field: A, A, B, A makes three groups. Without a group field all rows form group 0.
    for (int i = 0; i < rows.size(); ++group) {
        int j = i + 1;
        if (!layout.groupField.isEmpty()) {
            const QVariant g = value(rows[i], layout.groupField);
            while (j < rows.size() && value(rows[j], layout.groupField) == g) ++j;
        } else {
            j = int(rows.size());
        }
        addGroup(i, j, group, counter, progress);
        i = j;
    }
    if (!totalCols.isEmpty()) bands.append({Band::GrandTotal, 1, -1, -1});
}

// The bands of rows[first..end), one group: its header, its lines and its total.
void ReportRun::Private::addGroup(int first, int end, int group, LineCounter& counter,
                                  const std::function<bool(int, int)>& progress) {
    const int nt = int(totalCols.size());
    const bool grouped = !layout.groupField.isEmpty();
    // sums adds up the ordinary lines, while own keeps the amounts of the first total row.
    QVector<qint64> sums(nt, 0), own(nt, 0);
    int details = 0, totals = 0, headerRow = rows[first];
    for (int k = first; k < end; ++k) {
        if (isTotalRow(rows[k])) {
            if (totals++ == 0) {
                // The first total row, if there is one, also supplies the fields for the group
                // header; otherwise the first row of the group does.
                headerRow = rows[k];
                for (int t = 0; t < nt; ++t) own[t] = units(rows[k], t);
            }
        } else {
            ++details;
            for (int t = 0; t < nt; ++t) sums[t] += units(rows[k], t);
        }
    }
    // A total row totals the lines above it; one with no lines shows its own amount.
    const QVector<qint64>& printed = totals > 0 && details == 0 ? own : sums;
    // This appends; it does not add. The sums of all groups lie end to end, so with 2 total
    // columns those of group 3 are at positions 6 and 7. It runs for each group, in order, or the
    // later offsets would be wrong.
    groupSums += printed;
    for (int t = 0; t < nt; ++t) grandSums[t] += printed[t];

    if (grouped) {
        const double w = page.width() - 2 * kMargin;
        const int lines =
            int(wrapText(expand(layout.groupHeader, headerRow), reportFont(9, true), w - 4, 4).size());
        // Recorded just before the band is appended, so the entry at a group's number is the index
        // of its header band.
        groupHeaderBand << int(bands.size());
        bands.append({Band::GroupHeader, quint8(lines), headerRow, group});
    }
    for (int k = first; k < end; ++k) {
        const bool total = isTotalRow(rows[k]);
        bands.append({total ? Band::TotalRow : Band::Detail, counter.lines(rows[k], total), rows[k], group});
        // Reports after every 500 rows, first with 500 at k = 499. An empty progress is allowed
        // and means that the work cannot be stopped.
        if (progress && (k % 500) == 499 && !progress(k + 1, int(rows.size()))) throw ore::Abort();
    }
    // When the layout names a field for total rows, the total comes from the data as a TotalRow,
    // so none is added here.
    if (grouped && nt > 0 && layout.totalRowField.isEmpty()) bands.append({Band::GroupTotal, 1, -1, group});
}

// Cuts the list of bands into pages, each a half-open range from first to end. Needs headerH and
// the bands, so it runs after build.
void ReportRun::Private::paginate() {
    const double room = page.height() - 2 * kMargin - headerH - kFooterH;
    auto keepsWithPrevious = [](const Band& b) {
        return b.kind == Band::TotalRow || b.kind == Band::GroupTotal || b.kind == Band::GrandTotal;
    };
    // The repeated header of a group continued on a new page.
    auto continuedHeight = [&](int group) -> double {
        const QStringList lines = wrapText(
            expand(layout.groupHeader, bands[groupHeaderBand[group]].row) + QStringLiteral(" (continuação)"),
            reportFont(9, true), page.width() - 2 * kMargin - 4, 4);
        return kGroupHeaderH + double(lines.size() - 1) * kHeaderLineStep;
    };
    pages.clear();
    // A long group may continue over many pages; its repeated header is wrapped and measured once.
    QHash<int, double> contH;
    int i = 0;
    while (i < bands.size()) {
        Page pg;
        pg.first = i;
        double used = 0;
        const Band& top = bands[i];
        // A page that opens in the middle of a group repeats that group's header, so its height is
        // taken from the room first. Bands without a group, such as the grand total, have -1 and
        // need none.
        if (top.group >= 0 && top.kind != Band::GroupHeader && !layout.groupField.isEmpty()) {
            pg.continued = top.group;
            if (!contH.contains(top.group)) contH.insert(top.group, continuedHeight(top.group));
            used += contH.value(top.group);
        }
        int j = i;
        while (j < bands.size() && used + bandHeight(bands[j]) <= room) used += bandHeight(bands[j++]);
        if (j < bands.size()) {
            // A total does not start a page without one of its lines, nor a header end one.
            int k = j;
            while (k > i && (keepsWithPrevious(bands[k]) || bands[k - 1].kind == Band::GroupHeader)) --k;
            // If band 10 is a total that does not fit and 8 and 9 are details, k steps back to 9,
            // so the total takes one line along. Were band 8 a group header, it would move too.
            // When stepping back reaches the start of the page, the break stays where the room
            // ended.
            if (k > i) j = k;
            // This also makes sure that every page takes at least one band, without which the loop
            // would never end.
            if (j == i) j = i + 1;  // a band taller than a page stands alone
        }
        pg.end = j;
        pages.append(pg);
        i = j;
    }
    // A report has at least one page, so the header and footer can still be painted.
    if (pages.isEmpty()) pages.append({0, 0, -1});
}

// --- Painting -------------------------------------------------------------------------------

void ReportRun::Private::paintCells(QPainter& p, double y, double h, const std::function<QString(int)>& text,
                                    bool wrap) const {
    for (int i = 0; i < layout.columns.size(); ++i) {
        const ReportColumn& c = layout.columns[i];
        const double cw = colW[i] - 4;
        const double x = kMargin + colX[i] + 2;
        const QString t = text(i);
        if (t.isEmpty()) continue;
        if (!wrap || !c.wrap) {
            // A column that does not wrap stays on the first line of a tall row, level with the
            // first line of its neighbours.
            p.drawText(QRectF(x, y, cw, std::min(h, kDetailH)), int(c.alignment) | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(t, Qt::ElideRight, int(cw)));
            continue;
        }
        // Uses the font set by the caller, which must be the one the row was measured with in
        // LineCounter.
        const QStringList lines = wrapText(t, p.font(), cw);
        for (int k = 0; k < lines.size(); ++k)
            p.drawText(QRectF(x, y + 1.25 + k * kLineStep, cw, kLineStep),
                       int(c.alignment) | Qt::AlignVCenter, lines[k]);
    }
}

void ReportRun::Private::paintTotalBand(QPainter& p, double y, const QVector<qint64>& sums,
                                        const QString& label) const {
    const double w = page.width() - 2 * kMargin;
    p.setFont(reportFont(8, true));
    p.drawLine(QPointF(kMargin, y + 1), QPointF(kMargin + w, y + 1));
    // The label runs over the columns before the first total, so it is never cut to "Total …".
    const int first = totalCols.isEmpty() ? int(layout.columns.size()) : totalCols.first();
    // With the first total in column 3, the label may run over columns 0 to 2. If column 0 is
    // itself a total, no column lies before it and the label gets that column's width.
    const double span = first > 0 ? colX[first - 1] + colW[first - 1] - 4 : colW[0] - 4;
    const QStringList lines = wrapText(label, p.font(), span, 3);
    for (int k = 0; k < lines.size(); ++k)
        p.drawText(QRectF(kMargin + 2, y + 1.25 + k * kLineStep, span, kLineStep),
                   Qt::AlignLeft | Qt::AlignVCenter, lines[k]);
    for (int t = 0; t < totalCols.size(); ++t) {
        const int c = totalCols[t];
        p.drawText(QRectF(kMargin + colX[c] + 2, y + 1.25, colW[c] - 4, kLineStep),
                   int(layout.columns[c].alignment) | Qt::AlignVCenter, sumText(sums, t));
    }
}

// Paints one page from what build and paginate stored and changes nothing in the run, so pages can
// be painted in any order and more than once.
void ReportRun::Private::paint(QPainter& p, int pageIndex) const {
    const double w = page.width() - 2 * kMargin;
    double y = kMargin;
    p.setPen(Qt::black);
    p.setFont(reportFont(14, true));
    p.drawText(QRectF(kMargin, y, w, 18), Qt::AlignLeft | Qt::AlignVCenter, layout.title);
    p.setFont(reportFont(7));
    p.drawText(QRectF(kMargin, y, w, 10), Qt::AlignRight | Qt::AlignTop,
               QStringLiteral("Emitido em %1").arg(printedAt));
    y += kTitleLineH;
    p.setFont(reportFont(9));
    for (const QString& line : subtitle) {
        p.drawText(QRectF(kMargin, y, w, 13), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += kSubtitleStep;
    }
    // layOutHeader counts one subtitle line even when there is none, so the space is skipped here
    // too.
    if (subtitle.isEmpty()) y += kSubtitleStep;
    y += 6;
    p.drawLine(QPointF(kMargin, y), QPointF(kMargin + w, y));
    y += 6;
    p.fillRect(QRectF(kMargin, y, w, titlesH), QColor(225, 225, 225));
    p.setFont(reportFont(8, true));
    for (int i = 0; i < layout.columns.size(); ++i) {
        const QStringList lines = wrapText(layout.columns[i].title, p.font(), colW[i] - 4, 3);
        for (int k = 0; k < lines.size(); ++k)
            p.drawText(QRectF(kMargin + colX[i] + 2, y + 2 + k * kLineStep, colW[i] - 4, kLineStep),
                       int(layout.columns[i].alignment) | Qt::AlignVCenter, lines[k]);
    }
    // Set from headerH rather than from the last text drawn, so the bands start exactly where
    // paginate assumed.
    y = kMargin + headerH;

    const Page& pg = pages[pageIndex];
    // Paints a group header and moves y itself. Its wrapping and height must match those in
    // addGroup and in continuedHeight, the suffix included.
    auto groupHeader = [&](int row, const QString& suffix) {
        const QStringList lines =
            wrapText(expand(layout.groupHeader, row) + suffix, reportFont(9, true), w - 4, 4);
        const double h = kGroupHeaderH + (lines.size() - 1) * kHeaderLineStep;
        p.fillRect(QRectF(kMargin, y + 3, w, h - 4), QColor(240, 240, 240));
        p.setFont(reportFont(9, true));
        for (int k = 0; k < lines.size(); ++k)
            p.drawText(QRectF(kMargin + 2, y + 3 + k * kHeaderLineStep, w - 4, 13),
                       Qt::AlignLeft | Qt::AlignVCenter, lines[k]);
        y += h;
    };
    // The fields come from the row of the group's real header band, which lies on an earlier page.
    if (pg.continued >= 0)
        groupHeader(bands[groupHeaderBand[pg.continued]].row, QStringLiteral(" (continuação)"));
    for (int i = pg.first; i < pg.end; ++i) {
        const Band& b = bands[i];
        const double h = bandHeight(b);
        switch (b.kind) {
            case Band::GroupHeader:
                groupHeader(b.row, {});
                // groupHeader has already moved y; going on to the end of the loop would add the
                // height twice.
                continue;
            case Band::Detail:
                p.setFont(reportFont(8));
                paintCells(
                    p, y, h, [&](int c) { return cellText(b.row, c); }, true);
                break;
            case Band::TotalRow: {
                p.setFont(reportFont(8, true));
                p.drawLine(QPointF(kMargin, y + 1), QPointF(kMargin + w, y + 1));
                // The part of groupSums that belongs to this group, as long as the number of total
                // columns.
                const QVector<qint64> sums =
                    groupSums.mid(qsizetype(b.group) * totalCols.size(), totalCols.size());
                paintCells(
                    p, y, h,
                    [&](int c) {
                        const int t = int(totalCols.indexOf(c));
                        // A column with a total shows the amount worked out in addGroup, not the
                        // one in the row; the other columns show the row's own text.
                        return t >= 0 ? sumText(sums, t) : cellText(b.row, c);
                    },
                    true);
                break;
            }
            case Band::GroupTotal:
                paintTotalBand(p, y, groupSums.mid(qsizetype(b.group) * totalCols.size(), totalCols.size()),
                               QStringLiteral("Total"));
                break;
            case Band::GrandTotal:
                paintTotalBand(p, y, grandSums, QStringLiteral("Total geral"));
                break;
            case Band::Empty:
                p.setFont(reportFont(9));
                p.drawText(QRectF(kMargin, y, w, kGroupHeaderH), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("Nenhum registro encontrado."));
                break;
        }
        y += h;
    }

    const double fy = page.height() - kMargin - kFooterH + 4;
    p.setPen(Qt::black);
    p.drawLine(QPointF(kMargin, fy), QPointF(kMargin + w, fy));
    p.setFont(reportFont(7));
    // The name of the folder that holds the layout's file, not of the file itself: for a file at
    // x/y/z it is y.
    const QString code = layout.file.isEmpty() ? QString() : QFileInfo(layout.file).dir().dirName();
    p.drawText(QRectF(kMargin, fy + 2, w, 10), Qt::AlignLeft | Qt::AlignVCenter,
               code.isEmpty() ? layout.title : code + QStringLiteral(" - ") + layout.title);
    p.drawText(QRectF(kMargin, fy + 2, w, 10), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Página %1 de %2").arg(pageIndex + 1).arg(pages.size()));
}

// --- The run --------------------------------------------------------------------------------

ReportRun::ReportRun(std::unique_ptr<Private> p) : d(std::move(p)) {}
ReportRun::~ReportRun() = default;

const ReportLayout& ReportRun::layout() const {
    return d->layout;
}

ReportHost& ReportRun::host() const {
    return *d->host;
}

int ReportRun::rowCount() const {
    return int(d->rows.size());
}

int ReportRun::pageCount() const {
    return int(d->pages.size());
}

QSizeF ReportRun::pageSize() const {
    return d->page;
}

void ReportRun::paintPage(QPainter& painter, int page) const {
    // A page out of range paints nothing, which leaves the caller's sheet blank.
    if (page < 0 || page >= d->pages.size()) return;
    d->paint(painter, page);
}

QImage ReportRun::pageImage(int page, double zoom) const {
    // Zoom 1 stands for 96 pixels to the inch. An A4 page of 595 by 842 then becomes an image of
    // 793 by 1122 pixels, the fractions being dropped.
    const double scale = zoom * 96.0 / 72.0;
    QImage img(int(d->page.width() * scale), int(d->page.height() * scale), QImage::Format_RGB32);
    // A new QImage has undefined content, and the painting does not fill the whole sheet.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);
    paintPage(p, page);
    p.end();
    return img;
}

QStringList ReportRun::fieldNames() const {
    QStringList out;
    if (d->data->dataSet)
        for (int i = 0; i < d->data->dataSet->fieldCount(); ++i)
            out << d->data->dataSet->field(i).fieldName().toUpper();
    return out;
}

// Names are put in capitals as in fieldNames; an unknown field counts as text.
FieldKind ReportRun::fieldKind(const QString& name) const {
    return d->data->kinds.value(name.toUpper(), FieldKind::String);
}

// Makes a new run from the same data and leaves this one as it is. The layout is checked against
// the fields and parameters before any work starts. The empty progress means that it cannot be
// interrupted, and paginate must follow build.
std::shared_ptr<ReportRun> ReportRun::relayout(const ReportLayout& layout) const {
    layout.check(d->data->kinds, d->data->params);
    auto p = std::make_unique<Private>();
    p->layout = layout;
    p->host = d->host;
    p->data = d->data;
    p->build({});
    p->paginate();
    return std::make_shared<ReportRun>(std::move(p));
}

}  // namespace ore::report
