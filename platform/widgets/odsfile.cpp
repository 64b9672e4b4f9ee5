// The OpenDocument spreadsheet of a list: its XML by QXmlStreamWriter, the package by libzip.

#include "listexport.h"
#include "listexport_p.h"

#include <data/errors.h>

#include <QDateTime>
#include <QScopeGuard>
#include <QXmlStreamWriter>

#include <zip.h>

#include <algorithm>
#include <functional>

namespace ore::widgets {

namespace detail {

// Replacement is one for one, so "Vendas 01/02" becomes "Vendas 01-02". A name that is empty or
// only spaces falls back to "Lista". The .xlsx writer uses the same function, so both formats name
// the sheet alike.
QString sheetName(const QString& name) {
    QString out;
    for (const QChar c : name) out += QStringLiteral("[]*?:/\\").contains(c) ? u'-' : c;
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Lista") : out.left(31);
}

}  // namespace detail

namespace {

// QXmlStreamWriter finds the prefix of an element by these URIs, so each one used in a part has to
// be declared in the namespace list given to part().
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// Used twice, as the content of the mimetype entry and as the media type of "/" in the manifest;
// the two have to agree.
const QByteArray kMimeType = "application/vnd.oasis.opendocument.spreadsheet";
// zlib's default: a sheet's XML repeats itself so much that a higher level gains little and costs time.
constexpr int kDeflateLevel = 6;

// The package as a zip archive by libzip: the mimetype first and stored, as readers recognise the
// format by it at a fixed place, the rest deflated. libzip writes Zip64 records where an entry or
// the archive passes the 4 GiB of the plain format.
QByteArray zipPackage(const QList<std::pair<const char*, QByteArray>>& entries) {
    // Copies the message before releasing the error, then throws. It never returns, so a caller
    // must first release whatever no guard covers.
    auto failed = [](zip_error_t* e) {
        const QString why = QString::fromUtf8(zip_error_strerror(e));
        zip_error_fini(e);
        throw ore::Error(QStringLiteral("Não foi possível montar a planilha: %1.").arg(why));
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!memory) failed(&error);
    zip_source_keep(memory);  // the archive's close would free it; its bytes are the result
    // Drops the reference taken by zip_source_keep, on a normal return and on a throw alike.
    const auto freeMemory = qScopeGuard([memory] { zip_source_free(memory); });
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (!archive) failed(&error);
    for (const auto& [name, data] : entries) {
        // The last argument 0 leaves the bytes with the caller: libzip neither copies nor frees
        // them and reads them only in zip_close, so entries must stay alive and unchanged until
        // then.
        zip_source_t* source = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive owns the source only once zip_file_add succeeds; after a failure it is
            // still ours to free.
            if (source) zip_source_free(source);
            // The archive's error goes away with the archive, so its code is copied into the local
            // error before the discard.
            zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
            zip_discard(archive);
            failed(&error);
        }
        // Only the method is decided by name here. That the mimetype is physically first depends
        // on the order of the list odsFile passes.
        const bool first = qstrcmp(name, "mimetype") == 0;
        zip_set_file_compression(archive, zip_uint64_t(index), first ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 first ? 0 : kDeflateLevel);
    }
    // The entries are read, compressed and written into memory here. A failed close leaves the
    // archive open, hence the discard.
    if (zip_close(archive) < 0) {
        zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
        zip_discard(archive);
        failed(&error);
    }
    QByteArray out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size is known only after the close, and the source has to be opened again to be read
    // from its start.
    if (zip_source_stat(memory, &st) < 0 || zip_source_open(memory) < 0) failed(zip_source_error(memory));
    out.resize(qsizetype(st.size));
    const zip_int64_t read = zip_source_read(memory, out.data(), st.size);
    zip_source_close(memory);
    // A short read counts as a failure too, as the tail of out would not hold package bytes.
    if (read != zip_int64_t(st.size)) failed(zip_source_error(memory));
    return out;
}

// dd/MM/yyyy, and HH:mm:ss after it for a moment of the day, as the lists show dates.
void dateStyle(QXmlStreamWriter& x, const QString& name, bool withTime) {
    // The child elements are shown in the order they are written, so this sequence is the format
    // itself; the separators are text elements between the parts.
    x.writeStartElement(kNumber, QStringLiteral("date-style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), name);
    auto part = [&](const char* element) {
        // Attributes written after writeEmptyElement still belong to that element, until the next
        // one starts. "long" asks for two-digit days, months and times and a four-digit year.
        x.writeEmptyElement(kNumber, QString::fromLatin1(element));
        x.writeAttribute(kNumber, QStringLiteral("style"), QStringLiteral("long"));
    };
    auto literal = [&](const QString& text) { x.writeTextElement(kNumber, QStringLiteral("text"), text); };
    part("day");
    literal(QStringLiteral("/"));
    part("month");
    literal(QStringLiteral("/"));
    part("year");
    if (withTime) {
        literal(QStringLiteral(" "));
        part("hours");
        literal(QStringLiteral(":"));
        part("minutes");
        literal(QStringLiteral(":"));
        part("seconds");
    }
    x.writeEndElement();
}

// Cells cannot name a number or date style directly: they name a cell style, which points to the
// data style. An empty dataStyle leaves that pointer out.
void cellStyle(QXmlStreamWriter& x, const QString& name, const QString& dataStyle) {
    x.writeStartElement(kStyle, QStringLiteral("style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), name);
    x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    if (!dataStyle.isEmpty()) x.writeAttribute(kStyle, QStringLiteral("data-style-name"), dataStyle);
    x.writeEndElement();
}

// Style names are built from the column index: column 2 has co2 for its width and, with a number
// format, N2 and ce2. sheet() and cell() build the same names on their own, so a change of scheme
// has to be made in all three places.
void automaticStyles(QXmlStreamWriter& x, const ListTable& table) {
    x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("co%1").arg(c));
        x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-column"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-column-properties"));
        // The screen's pixels at 96 per inch.
        const double cm = qMax(table.columns.at(c).width, 16) * 2.54 / 96.0;
        // A width of 96 pixels gives "2.540cm". Anything under 16 counts as 16 and gives
        // "0.423cm", so a column of no width can still be seen.
        x.writeAttribute(kStyle, QStringLiteral("column-width"),
                         QString::number(cm, 'f', 3) + QStringLiteral("cm"));
        x.writeEndElement();

        const detail::NumberShape shape = detail::numberShape(table.columns.at(c).format);
        // Without a number format the column gets no ce style. bodyRows makes the same test on
        // decMax, which keeps cells from naming a style that was not written.
        if (shape.decMax < 0) continue;
        x.writeStartElement(kNumber, QStringLiteral("number-style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("N%1").arg(c));
        x.writeEmptyElement(kNumber, QStringLiteral("number"));
        // decimal-places is the most decimals shown and min-decimal-places the fewest: with 3 and
        // 0, 1.5 shows one decimal and 2 shows none.
        x.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(shape.decMax));
        x.writeAttribute(kNumber, QStringLiteral("min-decimal-places"), QString::number(shape.decMin));
        x.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QString::number(shape.intMin));
        x.writeAttribute(kNumber, QStringLiteral("grouping"),
                         shape.grouping ? QStringLiteral("true") : QStringLiteral("false"));
        x.writeEndElement();
        cellStyle(x, QStringLiteral("ce%1").arg(c), QStringLiteral("N%1").arg(c));
    }
    // The date styles belong to no column: cell() picks one by the value, so both are written for
    // every table.
    dateStyle(x, QStringLiteral("Ndata"), false);
    dateStyle(x, QStringLiteral("Ndatahora"), true);
    cellStyle(x, QStringLiteral("cedata"), QStringLiteral("Ndata"));
    cellStyle(x, QStringLiteral("cedatahora"), QStringLiteral("Ndatahora"));
    // Written out here because cellStyle has no room for the text-properties child that makes the
    // titles bold.
    x.writeStartElement(kStyle, QStringLiteral("style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("cetitulo"));
    x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    x.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
    x.writeAttribute(kFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
    x.writeEndElement();
    x.writeEndElement();
}

// The body's cells are the bulk of the file (a hundred thousand rows are tens of megabytes of XML):
// written straight as UTF-8 bytes, with the escapes XML needs, rather than element by element.
void escaped(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Most texts need no escape at all: one append.
    if (std::none_of(utf8.begin(), utf8.end(), [](char ch) {
            // Testing single bytes is enough: in UTF-8 the bytes of a character beyond ASCII are
            // all 0x80 or more and cannot be mistaken for these. The cast to quint8 matters where
            // char is signed, as those bytes would otherwise be negative and count as control
            // characters.
            return ch == '&' || ch == '<' || ch == '>' || ch == '"' ||
                   (quint8(ch) < 0x20 && ch != '\t' && ch != '\n' && ch != '\r');
        })) {
        out += utf8;
        return;
    }
    for (const char ch : utf8) {
        switch (ch) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                // XML 1.0 has no place for the other control characters.
                if (quint8(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') out += ch;
        }
    }
}

// The type held by the value decides the kind of cell, and only an exact double becomes a number:
// an int, for one, is written as its text. The number, date and string branches leave the element
// open for the shared end below, while an empty cell closes itself and returns.
void cell(QByteArray& out, const ListCell& c, qsizetype column, bool formatted) {
    const int type = c.value.typeId();
    if (type == QMetaType::Double) {
        out += "<table:table-cell office:value-type=\"float\" office:value=\"";
        // Seventeen significant digits bring any finite double back exactly; 0.1 is written as
        // 0.10000000000000001. What the reader shows is up to the column's style.
        out += QByteArray::number(c.value.toDouble(), 'g', 17);
        out += '"';
        if (formatted) out += " table:style-name=\"ce" + QByteArray::number(column) + '"';
        out += '>';
    } else if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
        // A plain date is taken as midnight so that both types share one path. A QDateTime at
        // exactly 00:00 is therefore written and styled as a date alone, while one at 14:30 keeps
        // its time as T14:30:00.
        const QDateTime when =
            type == QMetaType::QDate ? QDateTime(c.value.toDate(), QTime(0, 0)) : c.value.toDateTime();
        const bool withTime = when.time() != QTime(0, 0);
        out += "<table:table-cell office:value-type=\"date\" office:date-value=\"";
        out += withTime ? when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
                        : when.toString(QStringLiteral("yyyy-MM-dd")).toLatin1();
        out += withTime ? "\" table:style-name=\"cedatahora\">" : "\" table:style-name=\"cedata\">";
    } else if (!c.text.isEmpty()) {
        out += "<table:table-cell office:value-type=\"string\">";
    } else {
        out += "<table:table-cell/>";
        return;
    }
    // The text as the list shows it goes along as the cell's paragraph, beside the typed value. A
    // number or date without text keeps its value and has no paragraph.
    if (!c.text.isEmpty()) {
        out += "<text:p>";
        escaped(out, c.text);
        out += "</text:p>";
    }
    out += "</table:table-cell>";
}

QByteArray bodyRows(const ListTable& table) {
    // Worked out once per column, so that the format is not parsed again for each cell.
    QList<bool> formatted;
    for (const ListColumn& col : table.columns) formatted << (detail::numberShape(col.format).decMax >= 0);
    QByteArray out;
    // 64 bytes a cell is only an estimate to save reallocations; the array still grows past it.
    out.reserve(table.rows.size() * table.columns.size() * 64);
    for (const auto& row : table.rows) {
        out += "<table:table-row>";
        // value(c) gives false beyond the last column, so a row longer than the column list is
        // written with its extra cells unstyled. A shorter row just ends early.
        for (qsizetype c = 0; c < row.size(); ++c) cell(out, row.at(c), c, formatted.value(c));
        out += "</table:table-row>";
    }
    return out;
}

// Where the body's rows go in the document that QXmlStreamWriter writes around them.
const QString kRowsMark = QStringLiteral("ore-linhas");

// A part of the package: the root element in its namespace, of the format's version, holding what
// body writes.
QByteArray part(const QString& ns, const QString& root, const std::function<void(QXmlStreamWriter&)>& body,
                const QList<std::pair<const char*, const QString*>>& namespaces) {
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    // Called before the root starts, so the declarations land on the root with these fixed
    // prefixes. cell() writes "table:", "office:" and "text:" as plain bytes and depends on them.
    for (const auto& [prefix, uri] : namespaces) x.writeNamespace(*uri, QString::fromLatin1(prefix));
    x.writeStartElement(ns, root);
    x.writeAttribute(ns, QStringLiteral("version"), QStringLiteral("1.3"));
    body(x);
    // Also closes every element still open: sheet() leaves the table, spreadsheet and body
    // elements for this call, and the root is closed here too.
    x.writeEndDocument();
    return out;
}

void sheet(QXmlStreamWriter& x, const ListTable& table) {
    automaticStyles(x, table);
    x.writeStartElement(kOffice, QStringLiteral("body"));
    x.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
    x.writeStartElement(kTable, QStringLiteral("table"));
    x.writeAttribute(kTable, QStringLiteral("name"), detail::sheetName(table.name));
    // Columns are matched by position, so one element is written for each, in order and ahead of
    // the rows.
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        x.writeEmptyElement(kTable, QStringLiteral("table-column"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("co%1").arg(c));
    }
    x.writeStartElement(kTable, QStringLiteral("table-row"));
    for (const ListColumn& c : table.columns) {
        x.writeStartElement(kTable, QStringLiteral("table-cell"));
        x.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("cetitulo"));
        x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
        x.writeTextElement(kText, QStringLiteral("p"), c.title);
        x.writeEndElement();
    }
    x.writeEndElement();
    // The mark has to be the last thing written while the table is still open, so that the rows
    // put in its place become the table's children, right after the titles.
    x.writeComment(kRowsMark);
}

// Lists the package itself as "/" and the two XML parts. A part added to odsFile needs an entry
// here as well.
void manifest(QXmlStreamWriter& x) {
    auto entry = [&](const QString& path, const QString& type) {
        x.writeEmptyElement(kManifest, QStringLiteral("file-entry"));
        x.writeAttribute(kManifest, QStringLiteral("full-path"), path);
        if (path == QLatin1String("/"))
            x.writeAttribute(kManifest, QStringLiteral("version"), QStringLiteral("1.3"));
        x.writeAttribute(kManifest, QStringLiteral("media-type"), type);
    };
    entry(QStringLiteral("/"), QString::fromLatin1(kMimeType));
    entry(QStringLiteral("content.xml"), QStringLiteral("text/xml"));
    entry(QStringLiteral("styles.xml"), QStringLiteral("text/xml"));
}

}  // namespace

QByteArray odsContent(const ListTable& table) {
    QByteArray doc =
        part(kOffice, QStringLiteral("document-content"), [&](QXmlStreamWriter& x) { sheet(x, table); },
             {{"office", &kOffice},
              {"style", &kStyle},
              {"text", &kText},
              {"table", &kTable},
              {"number", &kNumber},
              {"fo", &kFo}});
    // The writer escapes '<' in names and titles, so no text of the list can look like this
    // comment, and the first match is the mark itself.
    const QByteArray mark = "<!--" + kRowsMark.toLatin1() + "-->";
    const qsizetype at = doc.indexOf(mark);
    // The rows take the place of the mark, and what follows it, the closing tags, comes after
    // them.
    return doc.left(at) + bodyRows(table) + doc.mid(at + mark.size());
}

QByteArray odsFile(const ListTable& table) {
    // The order here is the order in the archive, so the mimetype has to stay first. The list
    // lives until zipPackage returns, which its uncopied buffers rely on. styles.xml is a bare
    // root element, as the styles in use are in content.xml.
    return zipPackage({
        {"mimetype", kMimeType},
        {"META-INF/manifest.xml",
         part(kManifest, QStringLiteral("manifest"), manifest, {{"manifest", &kManifest}})},
        {"styles.xml",
         part(kOffice, QStringLiteral("document-styles"), [](QXmlStreamWriter&) {}, {{"office", &kOffice}})},
        {"content.xml", odsContent(table)},
    });
}

}  // namespace ore::widgets
