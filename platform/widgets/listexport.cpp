/*
 * Takes a table view's shown content as a snapshot and writes it out as tab-separated text or CSV.
 * listTable reads the view and its model once into a ListTable; tabSeparated and csvFile work from
 * that alone and need neither view nor model. Columns and cells are linked by position: cell k of
 * a row belongs to column k, which is how csvFile finds a number's format. listValue and
 * listFormat supply the value and the number format of a data field, with fields that have a text
 * rule giving neither.
 */
#include "listexport.h"

#include "listexport_p.h"

#include <data/field.h>
#include <data/format.h>

#include <QAbstractItemModel>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace ore::widgets {

namespace detail {

// One pass over the format's characters; those it does not know are skipped. "#,##0.0#" gives
// grouping, intMin 1, decMin 1 and decMax 2.
NumberShape numberShape(const QString& format) {
    NumberShape shape;
    if (format.isEmpty()) return shape;
    // Only the section of positive numbers; what the others change is the sign, not the digits.
    const QString section = format.section(QLatin1Char(';'), 0, 0);
    shape.intMin = 0;
    // From here on decMax is at least 0, which tells plainNumber that there is a format to follow;
    // a negative one sends it to formatNumber.
    shape.decMax = 0;
    bool afterPoint = false;
    QChar quote;
    for (const QChar c : section) {
        // Only the quote character that opened a literal closes it, so a point, a comma or a 0
        // inside the literal does not count.
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'.') {
            afterPoint = true;
        } else if (c == u',' && !afterPoint) {
            shape.grouping = true;
        } else if (c == u'0' || c == u'#') {
            if (!afterPoint) {
                shape.intMin += c == u'0' ? 1 : 0;
            } else {
                ++shape.decMax;
                // The last 0 decides how many decimals are fixed: "0.#0" gives decMin 2.
                if (c == u'0') shape.decMin = shape.decMax;
            }
        }
    }
    // "#.##" has no 0 before the point; it still gets one whole digit, so plainNumber's pattern
    // never starts with the point.
    shape.intMin = qMax(shape.intMin, 1);
    return shape;
}

}  // namespace detail

namespace {

// Replaces one for one, so a CR LF pair becomes two blanks.
QString flat(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
    return text;
}

// The number with the decimal comma and the format's decimals, without grouping or literals: what
// a pt_BR spreadsheet reads back as the same number.
QString plainNumber(double value, const QString& format) {
    const detail::NumberShape shape = detail::numberShape(format);
    if (shape.decMax < 0) return ore::data::formatNumber(value);
    // Rebuilds a bare pattern from the shape: "#,##0.0#" becomes "0.0#", and "#,##0" becomes "0"
    // with no point.
    QString plain(shape.intMin, u'0');
    if (shape.decMax > 0)
        plain += u'.' + QString(shape.decMin, u'0') + QString(shape.decMax - shape.decMin, u'#');
    return ore::data::formatFloat(plain, value);
}

// Characters that make a spreadsheet read a cell as a formula (OWASP, CSV injection).
bool startsFormula(const QString& text) {
    // front() must not be called on an empty string.
    if (text.isEmpty()) return false;
    const QChar c = text.front();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QByteArray csvField(QString text) {
    if (startsFormula(text)) text.prepend(u'\'');
    // Tested after the apostrophe is added, so a text that got one is quoted too: =A1 is written
    // as "'=A1".
    const bool quote = text.startsWith(u'\'') || text.contains(u';') || text.contains(u'"') ||
                       text.contains(u'\n') || text.contains(u'\r') ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote) return text.toUtf8();
    QString q = text;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + q.toUtf8() + '"';
}

}  // namespace

QVariant listValue(const ore::data::Field& field) {
    if (field.onGetText() || field.isNull()) return {};
    switch (field.kind()) {
        case ore::data::FieldKind::Float:
        case ore::data::FieldKind::Integer:
            // Integers take the same path as floats because csvFile knows a number by its Double
            // type.
            return field.asFloat();
        case ore::data::FieldKind::DateTime:
            return field.asDateTime();
        default:
            return {};
    }
}

QString listFormat(const ore::data::Field& field) {
    return field.onGetText() ? QString() : field.displayFormat();
}

ListTable listTable(const QTableView& view, bool selectedOnly) {
    ListTable table;
    const QAbstractItemModel* model = view.model();
    if (!model) return table;
    const QHeaderView* header = view.horizontalHeader();
    QList<int> columns;
    QList<bool> listTexts;  // the columns whose cells have a text of their own for lists (one question each)
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        // logicalIndex gives -1 for a position without a section.
        if (logical < 0 || header->isSectionHidden(logical)) continue;
        columns << logical;
        listTexts << model->headerData(logical, Qt::Horizontal, ListTextRole).toBool();
        ListColumn col;
        col.title = model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        col.width = header->sectionSize(logical);
        col.format = model->headerData(logical, Qt::Horizontal, ColumnFormatRole).toString();
        table.columns << col;
    }

    QList<int> rows;
    if (selectedOnly) {
        if (const QItemSelectionModel* sel = view.selectionModel()) {
            // The selection lists cells, so a row with three selected cells comes up three times
            // and is taken once.
            for (const QModelIndex& i : sel->selectedIndexes())
                if (!rows.contains(i.row())) rows << i.row();
            if (rows.isEmpty() && sel->currentIndex().isValid()) rows << sel->currentIndex().row();
        }
    } else {
        for (int r = 0; r < model->rowCount(); ++r) rows << r;
    }
    // This covers the current row taken for want of a selection as well: if it is hidden, the
    // table has titles only.
    rows.removeIf([&](int r) { return view.isRowHidden(r); });
    const QHeaderView* vertical = view.verticalHeader();
    // Selected cells come in no screen order, and rows may have been moved in the header, so the
    // visual position decides.
    std::sort(rows.begin(), rows.end(),
              [&](int a, int b) { return vertical->visualIndex(a) < vertical->visualIndex(b); });

    for (const int r : rows) {
        QList<ListCell> line;
        for (qsizetype k = 0; k < columns.size(); ++k) {
            const QModelIndex i = model->index(r, columns.at(k));
            const QVariant listText = listTexts.at(k) ? model->data(i, ListTextRole) : QVariant();
            // A valid but empty list text stays empty; only an invalid one falls back to the
            // display text.
            line << ListCell{
                listText.isValid() ? listText.toString() : model->data(i, Qt::DisplayRole).toString(),
                model->data(i, CellValueRole)};
        }
        table.rows << line;
    }
    return table;
}

QString tabSeparated(const ListTable& table) {
    QString out;
    QStringList line;
    for (const ListColumn& c : table.columns) line << flat(c.title);
    out += line.join(u'\t') + u'\n';
    for (const auto& row : table.rows) {
        line.clear();
        for (const ListCell& cell : row) line << flat(cell.text);
        out += line.join(u'\t') + u'\n';
    }
    return out;
}

QByteArray csvFile(const ListTable& table) {
    QByteArray out("\xEF\xBB\xBF");
    QList<QByteArray> line;
    for (const ListColumn& c : table.columns) line << csvField(c.title);
    out += line.join(';') + "\r\n";
    for (const auto& row : table.rows) {
        line.clear();
        for (qsizetype c = 0; c < row.size(); ++c) {
            const ListCell& cell = row.at(c);
            // Numbers bypass csvField, so a negative one gets no apostrophe, while a text cell
            // "-5" does. Dates are not doubles and go out as the text shown.
            if (cell.value.typeId() == QMetaType::Double)
                line << plainNumber(cell.value.toDouble(), table.columns.value(c).format).toUtf8();
            else
                line << csvField(cell.text);
        }
        out += line.join(';') + "\r\n";
    }
    return out;
}

}  // namespace ore::widgets
