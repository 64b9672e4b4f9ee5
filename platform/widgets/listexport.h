#pragma once

#include "widgetsexport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

class QTableView;

namespace ore::data {
class Field;
}

namespace ore::widgets {

// Roles a list model answers besides the display text, so that what leaves the list keeps the kind
// of each value: CellValueRole is the value of a number or date cell (a double, a QDate or a
// QDateTime; nothing for a text or an empty cell), ColumnFormatRole the number format a column's
// title says its numbers are shown with ("#,##0.000"); ListTextRole the text a cell is copied and
// exported as, where it differs from what is painted (a mark column: "Sim" or "Não"); a column whose
// cells have one says true to it in its title's data.
enum ListRole { CellValueRole = Qt::UserRole + 0x4c30, ColumnFormatRole, ListTextRole };

struct ListColumn {
    QString title;
    int width = 0;   // pixels
    QString format;  // number format; "" when the column shows none
};

struct ListCell {
    QString text;    // as shown
    QVariant value;  // as CellValueRole gives it
};

// A list as a person sees it: the shown columns in the order shown, and the rows in the order shown.
struct ListTable {
    QString name;  // the sheet's name in a spreadsheet
    QList<ListColumn> columns;
    QList<QList<ListCell>> rows;
};

// What a field gives those roles on its data set's active row. A field shown through a text rule
// is a text, whatever it holds.
ORE_WIDGETS_EXPORT QVariant listValue(const ore::data::Field& field);
ORE_WIDGETS_EXPORT QString listFormat(const ore::data::Field& field);

// selectedOnly: the rows with a selected cell, or the current row when nothing is selected.
ORE_WIDGETS_EXPORT ListTable listTable(const QTableView& view, bool selectedOnly);

// A title line, then one line per row; tabs and line breaks inside a text become blanks.
ORE_WIDGETS_EXPORT QString tabSeparated(const ListTable& table);
// As spreadsheets in pt_BR open it: UTF-8 with a BOM, ';' between fields, CRLF, numbers with the
// decimal comma and no grouping, texts quoted where they would break the line or the field. A text
// that a spreadsheet would take for a formula (it begins with = + - @, a tab or a line break) is
// written after an apostrophe, as OWASP advises against CSV injection, so it stays a text. Codes
// with leading zeros lose them when a spreadsheet opens a CSV; the .ods and .xlsx keep them.
ORE_WIDGETS_EXPORT QByteArray csvFile(const ListTable& table);
// An OpenDocument spreadsheet: numbers as numbers in the column's format, dates as dates, texts as
// texts (never formulas), the titles in bold and the columns as wide as shown. Deflated by libzip.
ORE_WIDGETS_EXPORT QByteArray odsFile(const ListTable& table);
// The sheet's XML (content.xml) alone, for those that weigh the archive against it.
ORE_WIDGETS_EXPORT QByteArray odsContent(const ListTable& table);
// An Office Open XML workbook (.xlsx, by libxlsxwriter) with the same kinds and formats as the .ods.
// ore::Error when the library cannot write it.
ORE_WIDGETS_EXPORT QByteArray xlsxFile(const ListTable& table);

}  // namespace ore::widgets
