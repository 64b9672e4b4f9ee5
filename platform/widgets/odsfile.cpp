// The OpenDocument spreadsheet of a list. The file is a zip archive; Qt offers no zip writer, and
// the format asks for nothing beyond stored entries, so the archive is written here.

#include "listexport.h"
#include "listexport_p.h"

#include <QDateTime>
#include <QXmlStreamWriter>

#include <array>
#include <functional>

namespace ore::widgets {

namespace {

// QXmlStreamWriter finds the prefix of an element or attribute by these URIs, so a URI used in a
// part should be in the list given to part(); otherwise the writer makes up a prefix.
const QString kOffice = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
const QString kStyle = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString kText = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString kTable = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString kNumber = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");
const QString kFo = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0");
const QString kManifest = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:manifest:1.0");
// Used twice, as the content of the mimetype entry and as the type of the package root in the
// manifest; the two have to agree.
const QByteArray kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

// The CRC-32 that zip uses, a byte at a time through a table built on the first call. The register
// starts with all bits set and is inverted at the end; the text 123456789 gives 0xCBF43926.
quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char b : data) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A zip archive of stored (uncompressed) entries, in the order added.
class StoredZip {
public:
    // Appends the local header, the name and the data, and remembers what finish() has to repeat
    // in the directory. Sizes and offsets are 32-bit fields, so the whole archive has to stay
    // below 4 GiB.
    void add(const QByteArray& name, const QByteArray& data) {
        // The offset is taken before anything is written, so it points at the entry's local
        // header.
        Entry e{name, crc32(data), quint32(data.size()), quint32(m_out.size())};
        u32(m_out, 0x04034b50);
        u16(m_out, 10);  // version needed: 1.0, stored entries
        u16(m_out, 0);   // flags
        u16(m_out, 0);   // method: stored
        u16(m_out, m_time);
        u16(m_out, m_date);
        u32(m_out, e.crc);
        // Compressed and uncompressed size, equal because the data is stored. Both are known in
        // advance, as is the CRC, so no flag for a trailing descriptor is needed.
        u32(m_out, e.size);
        u32(m_out, e.size);
        u16(m_out, quint16(name.size()));
        u16(m_out, 0);  // no extra field: the mimetype must start at a fixed offset
        // The header is 30 bytes and the name mimetype 8, so the content of that first entry
        // starts at offset 38.
        m_out += name;
        m_out += data;
        m_entries << e;
    }

    // Writes the central directory and the end record behind the entries. Call it once, after the
    // last add(): it appends to the same buffer, and readers look for the end record at the end of
    // the file.
    QByteArray finish() {
        const quint32 start = quint32(m_out.size());
        for (const Entry& e : m_entries) {
            u32(m_out, 0x02014b50);
            u16(m_out, 20);  // made by: 2.0
            u16(m_out, 10);
            u16(m_out, 0);
            u16(m_out, 0);
            u16(m_out, m_time);
            u16(m_out, m_date);
            // CRC, sizes, time and date repeat the local header and must match it.
            u32(m_out, e.crc);
            u32(m_out, e.size);
            u32(m_out, e.size);
            u16(m_out, quint16(e.name.size()));
            u16(m_out, 0);  // extra
            u16(m_out, 0);  // comment
            u16(m_out, 0);  // disk
            u16(m_out, 0);  // internal attributes
            u32(m_out, 0);  // external attributes
            // Where the entry's local header starts, counted from the beginning of the archive.
            u32(m_out, e.offset);
            m_out += e.name;
        }
        // Measured before the end record is appended, so it covers the directory entries alone.
        const quint32 size = quint32(m_out.size()) - start;
        u32(m_out, 0x06054b50);
        u16(m_out, 0);
        u16(m_out, 0);
        // Entries on this disk and entries in total: the same count, as the archive is a single
        // piece.
        u16(m_out, quint16(m_entries.size()));
        u16(m_out, quint16(m_entries.size()));
        u32(m_out, size);
        u32(m_out, start);
        u16(m_out, 0);
        return m_out;
    }

private:
    struct Entry {
        QByteArray name;
        quint32 crc;
        quint32 size;
        quint32 offset;
    };
    // Zip fields are little-endian; writing byte by byte gives that on any host. 0x1234 goes out
    // as 34 12.
    static void u16(QByteArray& out, quint16 v) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    static void u32(QByteArray& out, quint32 v) {
        u16(out, quint16(v & 0xFFFF));
        u16(out, quint16(v >> 16));
    }

    QByteArray m_out;
    QList<Entry> m_entries;
    // Has to be declared before m_time and m_date, which are initialised from it in declaration
    // order. One moment serves all entries, so local headers and directory agree.
    const QDateTime m_now = QDateTime::currentDateTime();
    // Hours from bit 11, minutes from bit 5, and seconds halved to fit five bits: 13:45:30 gives
    // 26624 + 1440 + 15 = 28079.
    const quint16 m_time =
        quint16((m_now.time().hour() << 11) | (m_now.time().minute() << 5) | (m_now.time().second() / 2));
    // The year is stored as its distance from 1980, so an earlier clock counts as 1980 to keep the
    // field from going negative.
    const quint16 m_date = quint16(((qMax(m_now.date().year(), 1980) - 1980) << 9) |
                                   (m_now.date().month() << 5) | m_now.date().day());
};

// A spreadsheet refuses these characters in a sheet's name.
QString sheetName(const QString& name) {
    QString out;
    // Replaced one for one: 31/12 becomes 31-12.
    for (const QChar c : name) out += QStringLiteral("[]*?:/\\").contains(c) ? u'-' : c;
    out = out.trimmed();
    // A name that is empty or all blanks, as in a table straight from listTable, gives Lista.
    // Longer names are cut to 31 characters.
    return out.isEmpty() ? QStringLiteral("Lista") : out.left(31);
}

// dd/MM/yyyy, and HH:mm:ss after it for a moment of the day, as the lists show dates.
void dateStyle(QXmlStreamWriter& x, const QString& name, bool withTime) {
    x.writeStartElement(kNumber, QStringLiteral("date-style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), name);
    // Attributes written after writeEmptyElement still belong to that element. The long style asks
    // for leading zeros and a four-digit year.
    auto part = [&](const char* element) {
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

// A cell reaches its number or date format in two steps: it names this style, and this style names
// the data style.
void cellStyle(QXmlStreamWriter& x, const QString& name, const QString& dataStyle) {
    x.writeStartElement(kStyle, QStringLiteral("style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), name);
    x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    if (!dataStyle.isEmpty()) x.writeAttribute(kStyle, QStringLiteral("data-style-name"), dataStyle);
    x.writeEndElement();
}

// Writes the styles that sheet() and cell() refer to by name. Column c has co followed by c for
// its width and, when it has a number format, N and ce followed by c; the names must be built
// alike in all three functions.
void automaticStyles(QXmlStreamWriter& x, const ListTable& table) {
    x.writeStartElement(kOffice, QStringLiteral("automatic-styles"));
    for (qsizetype c = 0; c < table.columns.size(); ++c) {
        x.writeStartElement(kStyle, QStringLiteral("style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("co%1").arg(c));
        x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-column"));
        x.writeEmptyElement(kStyle, QStringLiteral("table-column-properties"));
        // The screen's pixels at 96 per inch.
        const double cm = qMax(table.columns.at(c).width, 16) * 2.54 / 96.0;
        // A column of 96 pixels is 2.540cm wide; the lower bound of 16 pixels gives 0.423cm, so a
        // very narrow column stays visible.
        x.writeAttribute(kStyle, QStringLiteral("column-width"),
                         QString::number(cm, 'f', 3) + QStringLiteral("cm"));
        x.writeEndElement();

        const detail::NumberShape shape = detail::numberShape(table.columns.at(c).format);
        // Without a format there is no ce style for the column; cell() makes the same test before
        // it names one.
        if (shape.decMax < 0) continue;
        x.writeStartElement(kNumber, QStringLiteral("number-style"));
        x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("N%1").arg(c));
        x.writeEmptyElement(kNumber, QStringLiteral("number"));
        // For #,##0.0## this writes 3 decimal places, at least 1 of them, at least 1 integer
        // digit, and grouping.
        x.writeAttribute(kNumber, QStringLiteral("decimal-places"), QString::number(shape.decMax));
        x.writeAttribute(kNumber, QStringLiteral("min-decimal-places"), QString::number(shape.decMin));
        x.writeAttribute(kNumber, QStringLiteral("min-integer-digits"), QString::number(shape.intMin));
        x.writeAttribute(kNumber, QStringLiteral("grouping"),
                         shape.grouping ? QStringLiteral("true") : QStringLiteral("false"));
        x.writeEndElement();
        cellStyle(x, QStringLiteral("ce%1").arg(c), QStringLiteral("N%1").arg(c));
    }
    // The date styles belong to no column: cell() picks one by value, so a column can mix days and
    // moments.
    dateStyle(x, QStringLiteral("Ndata"), false);
    dateStyle(x, QStringLiteral("Ndatahora"), true);
    cellStyle(x, QStringLiteral("cedata"), QStringLiteral("Ndata"));
    cellStyle(x, QStringLiteral("cedatahora"), QStringLiteral("Ndatahora"));
    x.writeStartElement(kStyle, QStringLiteral("style"));
    x.writeAttribute(kStyle, QStringLiteral("name"), QStringLiteral("cetitulo"));
    x.writeAttribute(kStyle, QStringLiteral("family"), QStringLiteral("table-cell"));
    x.writeEmptyElement(kStyle, QStringLiteral("text-properties"));
    x.writeAttribute(kFo, QStringLiteral("font-weight"), QStringLiteral("bold"));
    x.writeEndElement();
    x.writeEndElement();
}

// The variant's type decides how the cell is stored, and the shown text goes along as its
// paragraph. A value of any other type, or none, makes it a text cell, or an empty one when there
// is no text.
void cell(QXmlStreamWriter& x, const ListCell& c, qsizetype column, const ListColumn& col) {
    x.writeStartElement(kTable, QStringLiteral("table-cell"));
    const int type = c.value.typeId();
    if (type == QMetaType::Double) {
        x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("float"));
        // Seventeen significant digits bring a double back exactly, so the sheet keeps the full
        // value whatever decimals the list shows.
        x.writeAttribute(kOffice, QStringLiteral("value"), QString::number(c.value.toDouble(), 'g', 17));
        if (detail::numberShape(col.format).decMax >= 0)
            x.writeAttribute(kTable, QStringLiteral("style-name"), QStringLiteral("ce%1").arg(column));
    } else if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
        // A plain date becomes midnight of that day, so both types share the code below. A
        // QDateTime at exactly midnight is therefore written as a date without time.
        const QDateTime when =
            type == QMetaType::QDate ? QDateTime(c.value.toDate(), QTime(0, 0)) : c.value.toDateTime();
        const bool withTime = when.time() != QTime(0, 0);
        x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("date"));
        x.writeAttribute(kOffice, QStringLiteral("date-value"),
                         withTime ? when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                  : when.toString(QStringLiteral("yyyy-MM-dd")));
        x.writeAttribute(kTable, QStringLiteral("style-name"),
                         withTime ? QStringLiteral("cedatahora") : QStringLiteral("cedata"));
    } else if (!c.text.isEmpty()) {
        // Reached only with some text to show; an empty cell gets neither a type nor a paragraph,
        // but its element still holds the column's place.
        x.writeAttribute(kOffice, QStringLiteral("value-type"), QStringLiteral("string"));
    }
    if (!c.text.isEmpty()) x.writeTextElement(kText, QStringLiteral("p"), c.text);
    x.writeEndElement();
}

// A part of the package: the root element in its namespace, of the format's version, holding what
// body writes.
QByteArray part(const QString& ns, const QString& root, const std::function<void(QXmlStreamWriter&)>& body,
                const QList<std::pair<const char*, const QString*>>& namespaces) {
    QByteArray out;
    QXmlStreamWriter x(&out);
    x.writeStartDocument();
    // Declared ahead of the root element, so the declarations land on the root and hold for the
    // whole part.
    for (const auto& [prefix, uri] : namespaces) x.writeNamespace(*uri, QString::fromLatin1(prefix));
    x.writeStartElement(ns, root);
    x.writeAttribute(ns, QStringLiteral("version"), QStringLiteral("1.3"));
    body(x);
    // Closes the root and whatever body left open; sheet() counts on this.
    x.writeEndDocument();
    return out;
}

// Writes the content in the order the format lays down: styles, then the body with columns, title
// row and data rows. The table, spreadsheet and body elements stay open, for part() to close.
void sheet(QXmlStreamWriter& x, const ListTable& table) {
    automaticStyles(x, table);
    x.writeStartElement(kOffice, QStringLiteral("body"));
    x.writeStartElement(kOffice, QStringLiteral("spreadsheet"));
    x.writeStartElement(kTable, QStringLiteral("table"));
    x.writeAttribute(kTable, QStringLiteral("name"), sheetName(table.name));
    // Columns are matched by position, so there is one element for each, in the same order as the
    // cells of the rows.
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
    for (const auto& row : table.rows) {
        x.writeStartElement(kTable, QStringLiteral("table-row"));
        // value(c) gives a default column, without a format, should a row be longer than the list
        // of columns.
        for (qsizetype c = 0; c < row.size(); ++c) cell(x, row.at(c), c, table.columns.value(c));
        x.writeEndElement();
    }
}

// Lists the package itself as / and the two XML parts. A part added in odsFile needs an entry here
// too; mimetype and the manifest are not listed.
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

QByteArray odsFile(const ListTable& table) {
    StoredZip zip;
    // Readers recognise the format by this first entry, stored, at a fixed place.
    zip.add("mimetype", kMimeType);
    // The manifest's names must match the entry names given to add() below.
    zip.add("META-INF/manifest.xml",
            part(kManifest, QStringLiteral("manifest"), manifest, {{"manifest", &kManifest}}));
    // A root element with nothing in it: the styles in use are automatic ones, and those are
    // written into content.xml.
    zip.add("styles.xml", part(kOffice, QStringLiteral("document-styles"), [](QXmlStreamWriter&) {},
                               {{"office", &kOffice}}));
    // sheet() uses each of these six namespaces: fo for the bold titles, number for the number and
    // date styles.
    zip.add("content.xml",
            part(kOffice, QStringLiteral("document-content"), [&](QXmlStreamWriter& x) { sheet(x, table); },
                 {{"office", &kOffice},
                  {"style", &kStyle},
                  {"text", &kText},
                  {"table", &kTable},
                  {"number", &kNumber},
                  {"fo", &kFo}}));
    return zip.finish();
}

}  // namespace ore::widgets
