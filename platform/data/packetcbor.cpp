// CBOR bytes of a packet read in one pass straight into the columns, without a QCborValue tree.
#include "columnstore.h"
#include "datapacket.h"
#include "packet_p.h"

#include <QCborStreamReader>
#include <cmath>
#include <limits>

namespace ore::data {

namespace {

struct RowsBeforeFields {};

class CborDecoder {
public:
    CborDecoder(QCborStreamReader& rd, qsizetype size) : m_rd(rd), m_size(size) {}

    DataPacket run() {
        if (!m_rd.isMap() || !m_rd.enterContainer()) bad(QStringLiteral("o pacote deve ser um mapa"));
        bool haveRows = false, haveLog = false;
        while (m_rd.hasNext()) {
            const QString key = text();
            if (key == u"fields") {
                if (m_store) bad(QStringLiteral("'fields' repetido"));
                readFields();
            } else if (key == u"rows") {
                if (!m_store) throw RowsBeforeFields{};
                if (haveRows) bad(QStringLiteral("'rows' repetido"));
                readRows();
                haveRows = true;
            } else if (key == u"log") {
                if (!m_store) throw RowsBeforeFields{};
                if (haveLog) bad(QStringLiteral("'log' repetido"));
                readLog();
                haveLog = true;
            } else {
                skip();
            }
        }
        leave();
        if (!m_store) bad(QStringLiteral("falta a lista 'fields'"));
        if (!haveRows) bad(QStringLiteral("falta a lista 'rows'"));
        if (m_rd.currentOffset() != m_size) bad(QStringLiteral("dados após o fim do pacote"));
        detail::checkLog(*m_store, m_log);
        m_store->shrink();
        return DataPacket(m_store, m_log);
    }

private:
    [[noreturn]] void bad(const QString& why) {
        if (m_rd.lastError() != QCborError::NoError)
            detail::malformed(QStringLiteral("CBOR ilegível (%1)").arg(m_rd.lastError().toString()));
        detail::malformed(why);
    }

    void skip() {
        if (!m_rd.next()) bad(QStringLiteral("CBOR ilegível"));
    }
    void enter(bool array) {
        if ((array ? !m_rd.isArray() : !m_rd.isMap()) || !m_rd.enterContainer())
            bad(array ? QStringLiteral("lista esperada") : QStringLiteral("mapa esperado"));
    }
    void leave() {
        if (m_rd.lastError() != QCborError::NoError || !m_rd.leaveContainer())
            bad(QStringLiteral("CBOR ilegível"));
    }
    void untag() {
        while (m_rd.isTag()) skip();
    }
    bool null() {
        if (!m_rd.isNull() && !m_rd.isUndefined()) return false;
        skip();
        return true;
    }

    QString text() {
        untag();
        if (!m_rd.isString()) bad(QStringLiteral("texto esperado"));
        QString s;
        auto r = m_rd.readString();
        while (r.status == QCborStreamReader::Ok) {
            s += r.data;
            r = m_rd.readString();
        }
        if (r.status == QCborStreamReader::Error) bad(QStringLiteral("texto ilegível"));
        return s;
    }

    bool integer(qint64* out) {
        if (m_rd.isUnsignedInteger()) {
            const quint64 v = m_rd.toUnsignedInteger();
            if (v > quint64(std::numeric_limits<qint64>::max())) return false;
            *out = qint64(v);
        } else if (m_rd.isNegativeInteger()) {
            // Qt hands the magnitude: -1 comes as 1, and -2^64 as 0.
            const quint64 v = quint64(m_rd.toNegativeInteger());
            const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + 1;
            if (v == 0 || v > limit) return false;
            *out = v == limit ? std::numeric_limits<qint64>::min() : -qint64(v);
        } else {
            return false;
        }
        skip();
        return true;
    }

    bool real(double* out) {
        qint64 n = 0;
        if (m_rd.isDouble())
            *out = m_rd.toDouble();
        else if (m_rd.isFloat())
            *out = double(m_rd.toFloat());
        else if (m_rd.isFloat16())
            *out = double(float(m_rd.toFloat16()));
        else if (integer(&n)) {
            *out = double(n);
            return true;
        } else
            return false;
        skip();
        return true;
    }

    void readFields() {
        QList<PacketField> fields;
        enter(true);
        while (m_rd.hasNext()) {
            enter(false);
            PacketField pf;
            bool haveType = false;
            while (m_rd.hasNext()) {
                const QString key = text();
                if (key == u"name") {
                    pf.name = text();
                } else if (key == u"type") {
                    const QString t = text();
                    const auto k = kindFromName(t);
                    if (!k) bad(QStringLiteral("tipo '%1' desconhecido").arg(t));
                    pf.kind = *k;
                    haveType = true;
                } else if (key == u"size") {
                    qint64 n = 0;
                    if (!null()) {
                        if (!integer(&n) || n < 0 || n > (1 << 30)) bad(QStringLiteral("tamanho inválido"));
                        pf.size = int(n);
                    }
                } else {
                    skip();
                }
            }
            leave();
            if (pf.name.isEmpty()) bad(QStringLiteral("campo sem nome"));
            if (!haveType) bad(QStringLiteral("campo %1 sem tipo").arg(pf.name));
            for (const PacketField& other : fields)
                if (other.name.compare(pf.name, Qt::CaseInsensitive) == 0)
                    bad(QStringLiteral("campo %1 repetido").arg(pf.name));
            fields.append(pf);
        }
        leave();
        m_store = std::make_shared<ColumnStore>(fields);
    }

    [[noreturn]] void badCell(int row, int c) {
        bad(QStringLiteral("linha %1: valor incompatível com o campo %2 (%3)")
                .arg(row)
                .arg(m_store->fields[c].name, kindName(m_store->fields[c].kind)));
    }

    void cell(Column& col, int row, int c) {
        untag();
        if (null()) return col.appendNull();
        switch (col.kind) {
            case FieldKind::String:
            case FieldKind::Fixed: {
                if (!m_rd.isString()) break;
                const QByteArray u = text().toUtf8();
                return col.appendString(std::string_view(u.constData(), size_t(u.size())));
            }
            case FieldKind::Float: {
                double d = 0;
                if (real(&d)) return col.appendDouble(d);
                break;
            }
            case FieldKind::Integer: {
                qint64 n = 0;
                if (integer(&n)) return col.appendInt(n);
                double d = 0;
                if (real(&d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return col.appendInt(qint64(d));
                break;
            }
            case FieldKind::DateTime: {
                if (!m_rd.isString()) break;
                const QByteArray u = text().toUtf8();
                qint64 ms = 0;
                if (parseIsoDateTime(std::string_view(u.constData(), size_t(u.size())), &ms))
                    return col.appendInt(ms);
                break;
            }
            case FieldKind::Boolean:
                if (!m_rd.isBool()) break;
                col.appendBool(m_rd.toBool());
                skip();
                return;
        }
        badCell(row, c);
    }

    void readRows() {
        const int ncols = int(m_store->cols.size());
        const bool known = m_rd.isLengthKnown();
        const quint64 expected = known ? m_rd.length() : 0;
        enter(true);
        // Every cell takes at least a byte: a length beyond that is a lie, not a reason to allocate.
        if (known && expected <= quint64(m_size) / quint64(std::max(ncols, 1)))
            for (auto& c : m_store->cols) c->reserve(size_t(expected));
        int row = 0;
        while (m_rd.hasNext()) {
            enter(true);
            int c = 0;
            while (m_rd.hasNext()) {
                if (c >= ncols) bad(QStringLiteral("linha %1 com valores demais").arg(row));
                cell(*m_store->cols[size_t(c)], row, c);
                ++c;
            }
            leave();
            if (c != ncols)
                bad(QStringLiteral("linha %1 com %2 valores em vez de %3").arg(row).arg(c).arg(ncols));
            ++row;
        }
        leave();
        m_store->rows = row;
    }

    QVariantList oldValues() {
        const int ncols = int(m_store->cols.size());
        QVariantList out;
        enter(true);
        int c = 0;
        while (m_rd.hasNext()) {
            if (c >= ncols) bad(QStringLiteral("valores anteriores demais"));
            Column one(m_store->fields[c].kind);
            cell(one, -1, c);
            out.append(one.value(0));
            ++c;
        }
        leave();
        if (c != ncols)
            bad(QStringLiteral("valores anteriores com %1 colunas em vez de %2").arg(c).arg(ncols));
        return out;
    }

    void readLog() {
        if (null()) return;
        enter(true);
        while (m_rd.hasNext()) {
            enter(false);
            LogEntry e;
            bool haveOp = false, haveRow = false, haveOld = false;
            while (m_rd.hasNext()) {
                const QString key = text();
                if (key == u"op") {
                    const QString op = text();
                    if (op == u"update")
                        e.op = LogEntry::Op::Update;
                    else if (op == u"insert")
                        e.op = LogEntry::Op::Insert;
                    else if (op == u"delete")
                        e.op = LogEntry::Op::Delete;
                    else
                        bad(QStringLiteral("operação '%1' desconhecida").arg(op));
                    haveOp = true;
                } else if (key == u"row") {
                    qint64 r = 0;
                    if (!integer(&r)) bad(QStringLiteral("'row' deve ser um número inteiro"));
                    e.row = int(std::clamp<qint64>(r, -1, std::numeric_limits<int>::max()));
                    haveRow = true;
                } else if (key == u"old") {
                    e.old = oldValues();
                    haveOld = true;
                } else {
                    skip();
                }
            }
            leave();
            if (!haveOp) bad(QStringLiteral("alteração sem 'op'"));
            if (e.op != LogEntry::Op::Delete && !haveRow) bad(QStringLiteral("alteração sem 'row'"));
            if (e.op != LogEntry::Op::Insert && !haveOld) bad(QStringLiteral("alteração sem 'old'"));
            if (e.op == LogEntry::Op::Delete) e.row = -1;
            if (e.op == LogEntry::Op::Insert) e.old.clear();
            m_log.append(std::move(e));
        }
        leave();
    }

    QCborStreamReader& m_rd;
    qsizetype m_size;
    std::shared_ptr<ColumnStore> m_store;
    QList<LogEntry> m_log;
};

}  // namespace

DataPacket DataPacket::fromCborBytes(QByteArrayView bytes) {
    QCborStreamReader reader(reinterpret_cast<const quint8*>(bytes.data()), bytes.size());
    try {
        return CborDecoder(reader, bytes.size()).run();
    } catch (const RowsBeforeFields&) {
        return detail::packetFromCborTree(bytes);
    }
}

}  // namespace ore::data
