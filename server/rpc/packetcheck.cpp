/*
 * Vets a data packet sent by a caller and words the refusal in Portuguese. checkPacket works from
 * cheap to costly: field declarations first, then row and log counts, and only then the cells and
 * the old values in the change log. The later passes lean on the earlier ones, which have already
 * bounded how much there is to walk and ruled out negative text sizes.
 */
#include "packetcheck.h"

#include <QSet>
#include <cmath>

namespace ore::server {

namespace {

// Only ASCII letters, digits and '_' pass, so an accented letter is refused. The digit test comes
// last: "A1" is accepted, "1A" is not.
bool validName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_';
        if (!ok) return false;
    }
    return !name[0].isDigit();
}

// The old values of a log entry are matched to fields by position, so the counts must agree before
// indexing. A null fits any field, and a text field of size 0 has no length limit.
QString checkValues(const QList<ore::data::PacketField>& fields, const QVariantList& values,
                    const QString& where) {
    if (values.size() != fields.size())
        return QStringLiteral("Pacote de dados com %1 de tamanho diferente dos campos.").arg(where);
    for (qsizetype c = 0; c < fields.size(); ++c) {
        const QVariant& v = values[c];
        if (v.isNull()) continue;
        const auto& f = fields[c];
        switch (f.kind) {
            case ore::data::FieldKind::String:
            case ore::data::FieldKind::Fixed:
                if (f.size > 0 && v.toString().size() > f.size)
                    return QStringLiteral("O campo %1 aceita até %2 caracteres.").arg(f.name).arg(f.size);
                break;
            case ore::data::FieldKind::Float:
                if (!std::isfinite(v.toDouble()))
                    return QStringLiteral("Número inválido no campo %1.").arg(f.name);
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace

QString checkPacket(const ore::data::DataPacket& packet, const PacketLimits& limits) {
    const auto& fields = packet.fields();
    if (fields.size() > limits.maxFields)
        return QStringLiteral("Pacote de dados com mais de %1 campos.").arg(limits.maxFields);
    QSet<QString> seen;
    for (const auto& f : fields) {
        if (!validName(f.name)) return QStringLiteral("Nome de campo inválido no pacote de dados.");
        // Names are compared without regard to case: "Codigo" and "CODIGO" count as the same
        // field.
        const QString key = f.name.toUpper();
        if (seen.contains(key)) return QStringLiteral("Campo %1 repetido no pacote de dados.").arg(f.name);
        seen.insert(key);
        if ((f.kind == ore::data::FieldKind::String || f.kind == ore::data::FieldKind::Fixed) &&
            (f.size < 0 || f.size > limits.maxStringSize))
            return QStringLiteral("Tamanho inválido do campo %1.").arg(f.name);
    }
    if (packet.rowCount() > limits.maxRows || packet.log().size() > limits.maxRows)
        return QStringLiteral("Pacote de dados com mais de %1 linhas.").arg(limits.maxRows);

    const int columns = int(fields.size());
    for (int c = 0; c < columns; ++c) {
        const auto& f = fields[c];
        const bool text = f.kind == ore::data::FieldKind::String || f.kind == ore::data::FieldKind::Fixed;
        const bool number = f.kind == ore::data::FieldKind::Float;
        // Columns with nothing to verify are dropped before their rows are walked, which matters
        // with hundreds of thousands of rows.
        if (!(text && f.size > 0) && !number) continue;
        for (int r = 0; r < packet.rowCount(); ++r) {
            const QVariant v = packet.value(r, c);
            if (v.isNull()) continue;
            if (text && v.toString().size() > f.size)
                return QStringLiteral("O campo %1 aceita até %2 caracteres.").arg(f.name).arg(f.size);
            if (number && !std::isfinite(v.toDouble()))
                return QStringLiteral("Número inválido no campo %1.").arg(f.name);
        }
    }
    for (const auto& entry : packet.log()) {
        // A Delete entry may carry any row number; the others must point at a row the packet
        // holds.
        if (entry.op != ore::data::LogEntry::Op::Delete && (entry.row < 0 || entry.row >= packet.rowCount()))
            return QStringLiteral("Registro de alterações do pacote de dados aponta para linha inexistente.");
        // The old values of an Insert are not looked at.
        if (entry.op == ore::data::LogEntry::Op::Insert) continue;
        const QString fault = checkValues(fields, entry.old, QStringLiteral("valores anteriores"));
        if (!fault.isEmpty()) return fault;
    }
    return {};
}

}  // namespace ore::server
