#include "datapacket.h"

#include "columnstore.h"
#include "packet_p.h"

#include <QCborArray>
#include <QCborMap>
#include <cmath>
#include <cstring>
#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ore::data {

QString kindName(FieldKind kind) {
    switch (kind) {
        case FieldKind::String:
            return QStringLiteral("string");
        case FieldKind::Fixed:
            return QStringLiteral("fixed");
        case FieldKind::Float:
            return QStringLiteral("float");
        case FieldKind::Integer:
            return QStringLiteral("integer");
        case FieldKind::DateTime:
            return QStringLiteral("datetime");
        case FieldKind::Boolean:
            return QStringLiteral("boolean");
    }
    return {};
}

std::optional<FieldKind> kindFromName(const QString& name) {
    for (FieldKind k : {FieldKind::String, FieldKind::Fixed, FieldKind::Float, FieldKind::Integer,
                        FieldKind::DateTime, FieldKind::Boolean})
        if (name == kindName(k)) return k;
    return std::nullopt;
}

namespace detail {

void malformed(const QString& why) {
    throw DataError(QStringLiteral("Pacote de dados inválido: %1.").arg(why));
}

const char* logOpName(LogEntry::Op op) {
    switch (op) {
        case LogEntry::Op::Update:
            return "update";
        case LogEntry::Op::Insert:
            return "insert";
        case LogEntry::Op::Delete:
            break;
    }
    return "delete";
}

bool logOpFromName(QAnyStringView name, LogEntry::Op* op) {
    for (LogEntry::Op o : {LogEntry::Op::Update, LogEntry::Op::Insert, LogEntry::Op::Delete}) {
        if (name == QLatin1StringView(logOpName(o))) {
            *op = o;
            return true;
        }
    }
    return false;
}

void releaseFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

void checkLog(const ColumnStore& store, const QList<LogEntry>& log) {
    const qsizetype width = qsizetype(store.cols.size());
    for (const LogEntry& e : log) {
        if (e.op != LogEntry::Op::Delete && (e.row < 0 || e.row >= store.rows))
            malformed(QStringLiteral("alteração aponta para a linha %1, que não existe").arg(e.row));
        if (e.op != LogEntry::Op::Insert && e.old.size() != width)
            malformed(QStringLiteral("valores anteriores com %1 colunas em vez de %2")
                          .arg(e.old.size())
                          .arg(width));
    }
}

namespace {

void appendCbor(Column& col, const QCborValue& v, const QString& name) {
    if (v.isNull() || v.isUndefined()) {
        col.appendNull();
        return;
    }
    switch (col.kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            if (v.isString()) {
                const QByteArray u = v.toString().toUtf8();
                col.appendString(std::string_view(u.constData(), size_t(u.size())));
                return;
            }
            break;
        case FieldKind::Float:
            if (v.isDouble() && std::isfinite(v.toDouble())) return col.appendDouble(v.toDouble());
            if (v.isInteger()) return col.appendDouble(double(v.toInteger()));
            break;
        case FieldKind::Integer:
            if (v.isInteger()) return col.appendInt(v.toInteger());
            if (v.isDouble()) {
                const double d = v.toDouble();
                if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return col.appendInt(qint64(d));
            }
            break;
        case FieldKind::DateTime:
            if (v.isString()) {
                const QByteArray u = v.toString().toUtf8();
                qint64 ms = 0;
                if (parseIsoDateTime(std::string_view(u.constData(), size_t(u.size())), &ms))
                    return col.appendInt(ms);
            } else if (v.isDateTime()) {
                return col.appendInt(msecsFromDateTime(v.toDateTime()));
            }
            break;
        case FieldKind::Boolean:
            if (v.isBool()) return col.appendBool(v.toBool());
            break;
    }
    malformed(QStringLiteral("valor incompatível com o campo %1 (%2)").arg(name, kindName(col.kind)));
}

QCborValue cborOf(const Column& col, int r) {
    if (col.isNull(r)) return QCborValue(nullptr);
    switch (col.kind) {
        case FieldKind::String:
        case FieldKind::Fixed: {
            const std::string_view s = col.str(r);
            return QString::fromUtf8(s.data(), qsizetype(s.size()));
        }
        case FieldKind::Float:
            return col.f[size_t(r)];
        case FieldKind::Integer:
            return col.i[size_t(r)];
        case FieldKind::DateTime:
            return isoDateTime(col.i[size_t(r)]);
        case FieldKind::Boolean:
            return bool(col.b[size_t(r)]);
    }
    return {};
}

QCborValue cborOf(FieldKind kind, const QVariant& v) {
    if (!v.isValid()) return QCborValue(nullptr);
    switch (kind) {
        case FieldKind::String:
        case FieldKind::Fixed:
            return v.toString();
        case FieldKind::Float:
            return v.toDouble();
        case FieldKind::Integer:
            return v.toLongLong();
        case FieldKind::DateTime:
            return isoDateTime(msecsFromDateTime(v.toDateTime()));
        case FieldKind::Boolean:
            return v.toBool();
    }
    return {};
}

QVariantList oldValues(const ColumnStore& store, const QCborValue& v) {
    if (!v.isArray()) malformed(QStringLiteral("'old' deve ser uma lista"));
    const QCborArray a = v.toArray();
    if (a.size() != qsizetype(store.cols.size()))
        malformed(QStringLiteral("valores anteriores com %1 colunas em vez de %2")
                      .arg(a.size())
                      .arg(store.cols.size()));
    QVariantList out;
    for (qsizetype c = 0; c < a.size(); ++c) {
        Column one(store.fields[c].kind);
        appendCbor(one, a[c], store.fields[c].name);
        out.append(one.value(0));
    }
    return out;
}

}  // namespace

DataPacket packetFromCbor(const QCborValue& v) {
    if (!v.isMap()) malformed(QStringLiteral("o pacote deve ser um objeto"));
    const QCborMap m = v.toMap();
    const QCborValue fv = m.value(QStringLiteral("fields"));
    if (!fv.isArray()) malformed(QStringLiteral("falta a lista 'fields'"));
    QList<PacketField> fields;
    for (const QCborValue& f : fv.toArray()) {
        if (!f.isMap()) malformed(QStringLiteral("definição de campo deve ser um objeto"));
        const QCborMap fm = f.toMap();
        PacketField pf;
        pf.name = fm.value(QStringLiteral("name")).toString();
        if (pf.name.isEmpty()) malformed(QStringLiteral("campo sem nome"));
        const auto kind = kindFromName(fm.value(QStringLiteral("type")).toString());
        if (!kind) malformed(QStringLiteral("tipo desconhecido no campo %1").arg(pf.name));
        pf.kind = *kind;
        const QCborValue size = fm.value(QStringLiteral("size"));
        if (!size.isUndefined() && !size.isNull()) {
            if (!size.isInteger() || size.toInteger() < 0 || size.toInteger() > 1 << 30)
                malformed(QStringLiteral("tamanho inválido no campo %1").arg(pf.name));
            pf.size = int(size.toInteger());
        }
        for (const PacketField& other : fields)
            if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0)
                malformed(QStringLiteral("campo %1 repetido").arg(pf.name));
        fields.append(pf);
    }
    auto store = std::make_shared<ColumnStore>(fields);
    const QCborValue rv = m.value(QStringLiteral("rows"));
    if (!rv.isArray()) malformed(QStringLiteral("falta a lista 'rows'"));
    const QCborArray rows = rv.toArray();
    for (auto& c : store->cols) c->reserve(size_t(rows.size()));
    for (const QCborValue& r : rows) {
        if (!r.isArray()) malformed(QStringLiteral("linha %1 não é uma lista").arg(store->rows));
        const QCborArray a = r.toArray();
        if (a.size() != fields.size())
            malformed(QStringLiteral("linha %1 com %2 valores em vez de %3")
                          .arg(store->rows)
                          .arg(a.size())
                          .arg(fields.size()));
        for (qsizetype c = 0; c < a.size(); ++c) appendCbor(*store->cols[size_t(c)], a[c], fields[c].name);
        ++store->rows;
    }
    QList<LogEntry> log;
    const QCborValue lv = m.value(QStringLiteral("log"));
    if (!lv.isUndefined() && !lv.isNull()) {
        if (!lv.isArray()) malformed(QStringLiteral("'log' deve ser uma lista"));
        for (const QCborValue& e : lv.toArray()) {
            if (!e.isMap()) malformed(QStringLiteral("alteração deve ser um objeto"));
            const QCborMap em = e.toMap();
            const QString op = em.value(QStringLiteral("op")).toString();
            LogEntry le;
            if (!logOpFromName(op, &le.op)) malformed(QStringLiteral("operação '%1' desconhecida").arg(op));
            if (le.op != LogEntry::Op::Delete) {
                const QCborValue row = em.value(QStringLiteral("row"));
                if (!row.isInteger()) malformed(QStringLiteral("alteração sem 'row'"));
                le.row = int(qBound<qint64>(-1, row.toInteger(), qint64(std::numeric_limits<int>::max())));
            }
            if (le.op != LogEntry::Op::Insert) le.old = oldValues(*store, em.value(QStringLiteral("old")));
            log.append(le);
        }
    }
    checkLog(*store, log);
    store->shrink();
    return DataPacket(store, log);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------

DataPacket::DataPacket() : m_store(std::make_shared<ColumnStore>()) {}
DataPacket::DataPacket(QList<PacketField> fields) : m_store(std::make_shared<ColumnStore>(fields)) {}
DataPacket::DataPacket(const DataPacket&) = default;
DataPacket::DataPacket(DataPacket&& o) noexcept : m_store(std::move(o.m_store)), m_log(std::move(o.m_log)) {
    o.m_store = nullptr;
}
DataPacket& DataPacket::operator=(const DataPacket&) = default;
DataPacket& DataPacket::operator=(DataPacket&& o) noexcept {
    m_store = std::move(o.m_store);
    m_log = std::move(o.m_log);
    return *this;
}
DataPacket::~DataPacket() = default;

DataPacket::DataPacket(std::shared_ptr<ColumnStore> store, QList<LogEntry> log)
    : m_store(store ? std::move(store) : std::make_shared<ColumnStore>()), m_log(std::move(log)) {}

static const ColumnStore& emptyStore() {
    static const ColumnStore s;
    return s;
}

const QList<PacketField>& DataPacket::fields() const {
    return (m_store ? *m_store : emptyStore()).fields;
}

int DataPacket::fieldIndex(const QString& name) const {
    const auto& f = fields();
    for (qsizetype k = 0; k < f.size(); ++k)
        if (f[k].name.compare(name, Qt::CaseInsensitive) == 0) return int(k);
    return -1;
}

int DataPacket::rowCount() const {
    return m_store ? m_store->rows : 0;
}

QVariant DataPacket::value(int row, int column) const {
    if (!m_store || row < 0 || row >= m_store->rows || column < 0 || column >= int(m_store->cols.size()))
        return {};
    return m_store->value(row, column);
}

QVariantList DataPacket::row(int row) const {
    if (!m_store || row < 0 || row >= m_store->rows) return {};
    return m_store->row(row);
}

const QList<LogEntry>& DataPacket::log() const {
    return m_log;
}

void DataPacket::reserve(int rows) {
    if (!m_store) m_store = std::make_shared<ColumnStore>();
    if (m_store.use_count() > 1) m_store = std::make_shared<ColumnStore>(*m_store);
    for (int c = 0; c < int(m_store->cols.size()); ++c) m_store->mutableCol(c).reserve(size_t(rows));
}

void DataPacket::appendRow(const QVariantList& values) {
    if (!m_store) m_store = std::make_shared<ColumnStore>();
    const auto& f = m_store->fields;
    if (values.size() != f.size())
        throw DataError(QStringLiteral("A linha tem %1 valores, mas o pacote tem %2 campos.")
                            .arg(values.size())
                            .arg(f.size()));
    QVariantList converted;
    converted.reserve(values.size());
    for (qsizetype c = 0; c < values.size(); ++c)
        converted.append(convertValue(f[c].kind, values[c], f[c].name));
    if (m_store.use_count() > 1) m_store = std::make_shared<ColumnStore>(*m_store);
    m_store->appendRow(converted);
}

void DataPacket::appendLog(LogEntry entry) {
    const auto& f = fields();
    if (entry.op != LogEntry::Op::Insert) {
        if (entry.old.size() != f.size())
            throw DataError(
                QStringLiteral("Os valores anteriores têm %1 colunas, mas o pacote tem %2 campos.")
                    .arg(entry.old.size())
                    .arg(f.size()));
        for (qsizetype c = 0; c < f.size(); ++c)
            entry.old[c] = convertValue(f[c].kind, entry.old[c], f[c].name);
    } else {
        entry.old.clear();
    }
    if (entry.op == LogEntry::Op::Delete) entry.row = -1;
    m_log.append(std::move(entry));
}

QCborValue DataPacket::toCbor() const {
    const ColumnStore& s = m_store ? *m_store : emptyStore();
    QCborArray fields;
    for (const PacketField& f : s.fields) {
        QCborMap m;
        m.insert(QStringLiteral("name"), f.name);
        m.insert(QStringLiteral("type"), kindName(f.kind));
        if ((f.kind == FieldKind::String || f.kind == FieldKind::Fixed) && f.size > 0)
            m.insert(QStringLiteral("size"), f.size);
        fields.append(m);
    }
    QCborArray rows;
    for (int r = 0; r < s.rows; ++r) {
        QCborArray row;
        for (const auto& c : s.cols) row.append(detail::cborOf(*c, r));
        rows.append(row);
    }
    QCborMap out;
    out.insert(QStringLiteral("fields"), fields);
    out.insert(QStringLiteral("rows"), rows);
    QCborArray log;
    for (const LogEntry& e : m_log) {
        QCborMap m;
        m.insert(QStringLiteral("op"), QString::fromLatin1(detail::logOpName(e.op)));
        if (e.op != LogEntry::Op::Delete) m.insert(QStringLiteral("row"), e.row);
        if (e.op != LogEntry::Op::Insert) {
            QCborArray old;
            for (qsizetype c = 0; c < e.old.size() && c < s.fields.size(); ++c)
                old.append(detail::cborOf(s.fields[c].kind, e.old[c]));
            m.insert(QStringLiteral("old"), old);
        }
        log.append(m);
    }
    out.insert(QStringLiteral("log"), log);
    return out;
}

DataPacket DataPacket::fromCbor(const QCborValue& value) {
    return detail::packetFromCbor(value);
}

namespace {

// CBOR written directly from the columns: the same bytes as toCbor().toCbor(), without the tree.
class CborOut {
public:
    QByteArray a;
    char* p = nullptr;
    char* end = nullptr;

    explicit CborOut(qsizetype hint) {
        a.resize(std::max<qsizetype>(hint, 256));
        p = a.data();
        end = p + a.size();
    }
    void need(size_t n) {
        if (size_t(end - p) >= n) return;
        const qsizetype used = p - a.data();
        a.resize(std::max<qsizetype>(a.size() * 2, used + qsizetype(n) + 256));
        p = a.data() + used;
        end = a.data() + a.size();
    }
    QByteArray finish() {
        a.resize(p - a.data());
        return a;
    }
    void head(quint8 major, quint64 v) {
        need(9);
        const char m = char(major << 5);
        if (v < 24) {
            *p++ = char(m | char(v));
        } else if (v <= 0xff) {
            *p++ = char(m | 24);
            *p++ = char(v);
        } else if (v <= 0xffff) {
            *p++ = char(m | 25);
            for (int k = 1; k >= 0; --k) *p++ = char(v >> (8 * k));
        } else if (v <= 0xffffffffu) {
            *p++ = char(m | 26);
            for (int k = 3; k >= 0; --k) *p++ = char(v >> (8 * k));
        } else {
            *p++ = char(m | 27);
            for (int k = 7; k >= 0; --k) *p++ = char(v >> (8 * k));
        }
    }
    void text(std::string_view s) {
        head(3, s.size());
        need(s.size());
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    }
    void text(const QString& s) {
        const QByteArray u = s.toUtf8();
        text(std::string_view(u.constData(), size_t(u.size())));
    }
    void integer(qint64 v) {
        if (v >= 0)
            head(0, quint64(v));
        else
            head(1, quint64(-1 - v));
    }
    void real(double d) {
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        need(9);
        *p++ = char(0xfb);
        for (int k = 7; k >= 0; --k) *p++ = char(bits >> (8 * k));
    }
    void simple(quint8 v) {
        need(1);
        *p++ = char(0xe0 | v);
    }
    void cell(const Column& c, int r) {
        if (c.isNull(r)) return simple(22);
        switch (c.kind) {
            case FieldKind::String:
            case FieldKind::Fixed:
                return text(c.str(r));
            case FieldKind::Float:
                return real(c.f[size_t(r)]);
            case FieldKind::Integer:
                return integer(c.i[size_t(r)]);
            case FieldKind::DateTime: {
                char buf[32];
                return text(std::string_view(buf, size_t(writeIsoDateTime(c.i[size_t(r)], buf))));
            }
            case FieldKind::Boolean:
                return simple(c.b[size_t(r)] ? 21 : 20);
        }
    }
};

}  // namespace

QByteArray DataPacket::toCborBytes() const {
    static const ColumnStore none;
    const ColumnStore& s = m_store ? *m_store : none;
    size_t hint = 64;
    for (const auto& c : s.cols) hint += c->arena.size() + size_t(s.rows) * 6;
    CborOut o{qsizetype(hint)};
    o.head(5, 3);
    o.text(std::string_view("fields"));
    o.head(4, quint64(s.fields.size()));
    for (const PacketField& f : s.fields) {
        const bool sized = (f.kind == FieldKind::String || f.kind == FieldKind::Fixed) && f.size > 0;
        o.head(5, sized ? 3 : 2);
        o.text(std::string_view("name"));
        o.text(f.name);
        o.text(std::string_view("type"));
        o.text(kindName(f.kind));
        if (sized) {
            o.text(std::string_view("size"));
            o.integer(f.size);
        }
    }
    o.text(std::string_view("rows"));
    o.head(4, quint64(s.rows));
    for (int r = 0; r < s.rows; ++r) {
        o.head(4, s.cols.size());
        for (const auto& c : s.cols) o.cell(*c, r);
    }
    o.text(std::string_view("log"));
    o.head(4, quint64(m_log.size()));
    for (const LogEntry& e : m_log) {
        o.head(5, e.op == LogEntry::Op::Update ? 3 : 2);
        o.text(std::string_view("op"));
        o.text(std::string_view(detail::logOpName(e.op)));
        if (e.op != LogEntry::Op::Delete) {
            o.text(std::string_view("row"));
            o.integer(e.row);
        }
        if (e.op != LogEntry::Op::Insert) {
            o.text(std::string_view("old"));
            o.head(4, s.cols.size());
            for (qsizetype c = 0; c < qsizetype(s.cols.size()); ++c) {
                Column one(s.fields[c].kind);
                one.append(e.old.value(c));
                o.cell(one, 0);
            }
        }
    }
    return o.finish();
}

bool DataPacket::operator==(const DataPacket& other) const {
    if (fields() != other.fields() || rowCount() != other.rowCount() || m_log != other.m_log) return false;
    if (m_store == other.m_store || !m_store || !other.m_store) return true;
    for (int c = 0; c < int(m_store->cols.size()); ++c) {
        const Column& a = m_store->col(c);
        const Column& b = other.m_store->col(c);
        if (&a == &b) continue;
        for (int r = 0; r < m_store->rows; ++r) {
            if (a.isNull(r) != b.isNull(r)) return false;
            if (a.isNull(r)) continue;
            switch (a.kind) {
                case FieldKind::String:
                case FieldKind::Fixed:
                    if (a.str(r) != b.str(r)) return false;
                    break;
                case FieldKind::Float:
                    if (a.f[size_t(r)] != b.f[size_t(r)]) return false;
                    break;
                case FieldKind::Integer:
                case FieldKind::DateTime:
                    if (a.i[size_t(r)] != b.i[size_t(r)]) return false;
                    break;
                case FieldKind::Boolean:
                    if (a.b[size_t(r)] != b.b[size_t(r)]) return false;
                    break;
            }
        }
    }
    return true;
}

std::shared_ptr<ColumnStore> DataPacket::store() const {
    return m_store;
}

}  // namespace ore::data
