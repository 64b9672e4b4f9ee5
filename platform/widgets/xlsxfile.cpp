// The Office Open XML workbook of a list, by libxlsxwriter: the same kinds and formats as the .ods
// (numbers as numbers in the column's format, dates as dates, texts as texts, bold titles, the
// columns as wide as shown). The library writes to a file; the bytes are read back from it.

#include "listexport.h"
#include "listexport_p.h"

#include <data/errors.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <xlsxwriter.h>

namespace ore::widgets {

namespace {

// "#,##0.000" in the terms of the workbook: what the digits ask, as numberShape reads it.
QByteArray excelFormat(const detail::NumberShape& shape) {
    QByteArray f = shape.grouping ? "#,##" : "";
    f += QByteArray(shape.intMin, '0');
    if (shape.grouping && shape.intMin < 1) f += '0';
    if (shape.decMax > 0)
        f += '.' + QByteArray(shape.decMin, '0') + QByteArray(shape.decMax - shape.decMin, '#');
    return f;
}

lxw_datetime excelDate(const QDateTime& when) {
    return lxw_datetime{when.date().year(), when.date().month(),  when.date().day(),
                        when.time().hour(), when.time().minute(), double(when.time().second())};
}

[[noreturn]] void failed(lxw_error e) {
    throw ore::Error(
        QStringLiteral("Não foi possível montar a planilha: %1.").arg(QString::fromUtf8(lxw_strerror(e))));
}

}  // namespace

QByteArray xlsxFile(const ListTable& table) {
    QTemporaryDir dir;
    if (!dir.isValid())
        throw ore::Error(QStringLiteral("Não foi possível montar a planilha: sem pasta temporária."));
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("lista.xlsx")));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to the file as written: a long list costs no memory
    options.tmpdir = nullptr;
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (!book) failed(LXW_ERROR_CREATING_XLSX_FILE);
    const QByteArray sheetName = detail::sheetName(table.name).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, sheetName.constData());

    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm:ss");
    QList<lxw_format*> numbers;
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        const ListColumn& col = table.columns.at(c);
        const detail::NumberShape shape = detail::numberShape(col.format);
        lxw_format* f = nullptr;
        if (shape.decMax >= 0) {
            f = workbook_add_format(book);
            format_set_num_format(f, excelFormat(shape).constData());
        }
        numbers << f;
        // The screen's pixels as the workbook's character widths (about 7 pixels each).
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), qMax(col.width, 16) / 7.0, nullptr);
        worksheet_write_string(sheet, 0, lxw_col_t(c), col.title.toUtf8().constData(), bold);
    }
    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows.at(r);
        const lxw_row_t at = lxw_row_t(r + 1);
        for (qsizetype c = 0; c < row.size(); ++c) {
            const ListCell& cell = row.at(c);
            const int type = cell.value.typeId();
            if (type == QMetaType::Double) {
                worksheet_write_number(sheet, at, lxw_col_t(c), cell.value.toDouble(), numbers.value(c));
            } else if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
                const QDateTime when = type == QMetaType::QDate ? QDateTime(cell.value.toDate(), QTime(0, 0))
                                                                : cell.value.toDateTime();
                lxw_datetime d = excelDate(when);
                worksheet_write_datetime(sheet, at, lxw_col_t(c), &d,
                                         when.time() == QTime(0, 0) ? date : dateTime);
            } else if (!cell.text.isEmpty()) {
                // A text stays a text: written as a string, never as a formula, whatever it begins with.
                worksheet_write_string(sheet, at, lxw_col_t(c), cell.text.toUtf8().constData(), nullptr);
            }
        }
    }
    if (const lxw_error e = workbook_close(book); e != LXW_NO_ERROR) failed(e);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        throw ore::Error(QStringLiteral("Não foi possível montar a planilha: %1.").arg(file.errorString()));
    return file.readAll();
}

}  // namespace ore::widgets
