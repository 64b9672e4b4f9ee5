/*
 * Brings the arguments of a call to the kinds its table entry declares, or refuses them with
 * InvalidParams and a Portuguese text. findMethod gives the entry for a name; checkArguments then
 * settles the count before it looks at the kinds, so that each position it visits has a declared
 * parameter. The refusals throw and never return, which is why the checks run on without a return
 * after them. No state is kept beyond the constant table.
 */
#include "methods.h"

#include "rpcerror.h"
#include "rpcwire.h"

#include <data/datapacket.h>

#include <QDateTime>

namespace ore::rpc {

namespace {

// Run by the compiler: a row whose index differs from its place, or whose required count lies
// outside 0 to its parameter count, stops the build. methodIndex hands that index out as the
// position.
constexpr bool indexesInOrder() {
    for (std::size_t i = 0; i < kMethods.size(); ++i)
        if (kMethods[i].index != int(i) || kMethods[i].required > kMethods[i].count() ||
            kMethods[i].required < 0)
            return false;
    return true;
}
static_assert(indexesInOrder());

QString kindText(ArgKind kind) {
    switch (kind) {
        case ArgKind::Date:
            return QStringLiteral("uma data");
        case ArgKind::Packet:
            return QStringLiteral("um pacote de dados");
        case ArgKind::Text:
            break;
    }
    return QStringLiteral("um texto");
}

[[noreturn]] void invalid(const Method& m, qsizetype i, const QString& why) {
    throw RpcError(ErrorCode::InvalidParams,
                   QStringLiteral("Argumento %1 de %2 inválido: %3").arg(i + 1).arg(m.nameText(), why));
}

}  // namespace

void refuseKind(const Method& m, qsizetype i) {
    throw RpcError(ErrorCode::InvalidParams, QStringLiteral("Argumento %1 de %2 deve ser %3.")
                                                 .arg(i + 1)
                                                 .arg(m.nameText(), kindText(m.params[size_t(i)].kind)));
}

// Gives a range only when trailing arguments may be left off: SetCancela expects "3", GetNecCompra
// "de 8 a 9".
void refuseCount(const Method& m, qsizetype sent) {
    const QString expected = m.required == m.count()
                                 ? QString::number(m.count())
                                 : QStringLiteral("de %1 a %2").arg(m.required).arg(m.count());
    throw RpcError(
        ErrorCode::InvalidParams,
        QStringLiteral("%1 espera %2 argumentos; foram enviados %3.").arg(m.nameText(), expected).arg(sent));
}

const Method* findMethod(QStringView name) {
    for (const Method& m : kMethods)
        if (QLatin1StringView(m.name.data(), qsizetype(m.name.size())) == name) return &m;
    return nullptr;
}

void checkArguments(const Method& m, QVariantList& args) {
    if (args.size() < m.required || args.size() > m.count()) refuseCount(m, args.size());
    // GetCompProd sent with 7 arguments grows to 8; the new one is an invalid variant, which the
    // Text case below turns into an empty string.
    args.resize(m.count());
    for (qsizetype i = 0; i < args.size(); ++i) {
        QVariant& a = args[i];
        const bool null = !a.isValid() || a.isNull();
        switch (m.params[size_t(i)].kind) {
            case ArgKind::Text:
                if (null)
                    a = QString();
                else if (a.typeId() != QMetaType::QString)
                    refuseKind(m, i);
                else if (a.toString().size() > kMaxText)
                    invalid(m, i, QStringLiteral("texto longo demais."));
                break;
            case ArgKind::Date:
                if (null) {
                    a = QDateTime();
                } else if (a.typeId() == QMetaType::QString) {
                    // A caller in the same process may hand the wire's text; the wire's reader has
                    // made its dates already.
                    const QString text = a.toString();
                    const QDateTime dt = parseDateTimeText(text);
                    if (!dt.isValid()) invalid(m, i, invalidDateText(text));
                    a = dt;
                } else if (a.typeId() == QMetaType::QDate) {
                    a = QDateTime(a.toDate(), QTime(0, 0), Qt::UTC);  // its midnight, as the wire writes it
                } else if (a.typeId() != QMetaType::QDateTime) {
                    refuseKind(m, i);
                }
                break;
            case ArgKind::Packet:
                // Null gets no default here: an invalid variant has another metatype, so a packet
                // sent as null is refused.
                if (a.metaType() != QMetaType::fromType<ore::data::DataPacket>()) refuseKind(m, i);
                break;
        }
    }
}

}  // namespace ore::rpc
