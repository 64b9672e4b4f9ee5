#include "server/stock/dispatch.h"

#include "server/db/database.h"
#include "server/stock/common.h"

#include <data/errors.h>
#include <QLoggingCategory>

namespace ore::server {

Q_LOGGING_CATEGORY(lcStock, "ore.server.stock")

namespace {

using K = ArgKind;
constexpr K S = K::String;
constexpr K D = K::Date;
constexpr K P = K::Packet;

QList<MethodSpec> buildSpecs() {
    const QList<K> filter{S, S, S, D, D, S, S, S};
    const QList<bool> filterRef{false, true, true, true, true, true, true, true};
    return {
        {QStringLiteral("GetOrcaEvento"), filter, filterRef, true},
        {QStringLiteral("GetMateriaPrima"), filter + QList<K>{S, S}, filterRef + QList<bool>{false, false},
         true},
        {QStringLiteral("SetProdReti"),
         {P, P, D, D, S, S, S, S, D, D, S, S},
         {false, false, false, false, false, false, false, false, true, true, true, true}},
        {QStringLiteral("SetMatPrimReti"), filter + QList<K>{P}, filterRef + QList<bool>{false}},
        {QStringLiteral("SetLancEst"),
         {P, P, S, S, S, D, D, S, S},
         {false, false, false, false, false, true, true, true, true}},
        {QStringLiteral("SetCancela"), {P, S, S}, {false, false, false}},
        {QStringLiteral("GetRetEst"), {P, P, S, S, S}, {false, false, false, false, false}},
        // The eighth argument, the report's branch, is optional: without it the composition covers every
        // branch the operator may use.
        {QStringLiteral("GetCompProd"),
         {S, S, S, D, D, S, S, S},
         {true, false, false, false, false, true, true, false},
         false,
         7},
    };
}

[[noreturn]] void badArg(int index, const QString& why) {
    throw RpcError(ErrorCode::InvalidParams,
                   QStringLiteral("Argumento %1 inválido: %2").arg(index + 1).arg(why));
}

// Brings every argument to its kind: QString, QDateTime (invalid for null) or DataPacket.
void normalizeArgs(const MethodSpec& spec, QVariantList& args) {
    if (args.size() < spec.minArgs() || args.size() > spec.args.size())
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("O método %1 espera %2 argumentos, recebeu %3.")
                           .arg(spec.name)
                           .arg(spec.args.size())
                           .arg(args.size()));
    while (args.size() < spec.args.size()) args.append(QVariant());
    for (int i = 0; i < args.size(); ++i) {
        QVariant& a = args[i];
        switch (spec.args[i]) {
            case K::String:
                if (a.isNull())
                    a = QString();
                else if (a.typeId() != QMetaType::QString)
                    badArg(i, QStringLiteral("esperava um texto."));
                else if (a.toString().size() > 100000)
                    badArg(i, QStringLiteral("texto longo demais."));
                break;
            case K::Date:
                if (a.isNull()) {
                    a = QDateTime();
                } else if (a.typeId() == QMetaType::QDateTime) {
                    // an invalid date-time is how a null date comes out of a date edit
                } else if (a.typeId() == QMetaType::QDate) {
                    a = QDateTime(a.toDate(), QTime(0, 0));
                } else if (a.typeId() == QMetaType::QString) {
                    const QString t = a.toString();
                    QDateTime dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
                    if (!dt.isValid())
                        dt = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
                    if (!dt.isValid())
                        badArg(i, QStringLiteral("esperava uma data no formato AAAA-MM-DDTHH:MM:SS."));
                    a = dt;
                } else {
                    badArg(i, QStringLiteral("esperava uma data."));
                }
                break;
            case K::Packet:
                if (a.userType() != qMetaTypeId<data::DataPacket>())
                    badArg(i, QStringLiteral("esperava um pacote de dados."));
                break;
        }
    }
}

void checkOperator(const CallContext& ctx, const QVariant& arg) {
    if (ctx.operatorCode.isEmpty())
        throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não identificado."));
    if (arg.toString().trimmed().compare(ctx.operatorCode, Qt::CaseInsensitive) != 0)
        throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não confere com a credencial."));
}

QString s(const QVariantList& args, int i) {
    return args[i].toString();
}
QDateTime d(const QVariantList& args, int i) {
    return args[i].toDateTime();
}
data::DataPacket p(const QVariantList& args, int i) {
    return args[i].value<data::DataPacket>();
}

QuoteFilter filterOf(const QVariantList& a) {
    return {s(a, 0), s(a, 1), s(a, 2), d(a, 3), d(a, 4), s(a, 5), s(a, 6), s(a, 7)};
}

void checkLists(std::initializer_list<QString> lists) {
    for (const QString& l : lists) splitCodes(l);
}

// A movement or save over a packet without rows would do nothing and still answer as a success; the
// screen would then announce a movement that never happened. Such a request is refused instead.
void requireRows(const data::DataPacket& packet, const QString& refusal) {
    if (packet.rowCount() == 0) throw RpcError(ErrorCode::Refused, refusal);
}

QVariant run(Database& db, const CallContext& ctx, const QString& m, const QVariantList& a) {
    if (ctx.operatorCode.isEmpty())
        throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não identificado."));
    if (m == QLatin1String("GetOrcaEvento")) return stock::getOrcaEvento(db, ctx, filterOf(a));
    if (m == QLatin1String("GetMateriaPrima")) {
        checkOperator(ctx, a[8]);
        detail::sameBranch(s(a, 0), s(a, 9));
        return QVariant::fromValue(stock::getMateriaPrima(db, ctx, filterOf(a)));
    }
    if (m == QLatin1String("SetProdReti")) {
        checkOperator(ctx, a[5]);
        detail::sameBranch(s(a, 4), s(a, 7));
        if (s(a, 6).trimmed() != QLatin1String("E"))
            badArg(6, QStringLiteral("o tipo de movimento deve ser \"E\"."));
        checkLists({s(a, 10), s(a, 11)});
        requireRows(p(a, 0), QStringLiteral("Nada foi gravado: a lista de produtos enviada está vazia."));
        requireRows(p(a, 1), QStringLiteral("Nada foi gravado: a lista de orçamentos enviada está vazia."));
        stock::setProdReti(db, ctx, p(a, 0), p(a, 1), s(a, 4));
        return {};
    }
    if (m == QLatin1String("SetMatPrimReti")) {
        checkLists({s(a, 5), s(a, 6), s(a, 7)});
        requireRows(p(a, 8),
                    QStringLiteral("Nada foi gravado: a lista de matérias-primas enviada está vazia."));
        stock::setMatPrimReti(db, ctx, s(a, 0), p(a, 8));
        return {};
    }
    if (m == QLatin1String("SetLancEst")) {
        checkOperator(ctx, a[3]);
        detail::sameBranch(s(a, 2), s(a, 4));
        checkLists({s(a, 7), s(a, 8)});
        requireRows(p(a, 1), QStringLiteral("Entrada no estoque não realizada: a lista de orçamentos "
                                            "enviada está vazia."));
        requireRows(p(a, 0), QStringLiteral("Entrada no estoque não realizada: a lista de produtos "
                                            "enviada está vazia."));
        return stock::setLancEst(db, ctx, p(a, 0), p(a, 1), s(a, 2));
    }
    if (m == QLatin1String("SetCancela")) {
        stock::setCancela(db, ctx, p(a, 0), s(a, 1), s(a, 2));
        return {};
    }
    if (m == QLatin1String("GetRetEst")) {
        checkOperator(ctx, a[3]);
        detail::sameBranch(s(a, 2), s(a, 4));
        requireRows(p(a, 0), QStringLiteral("Retirada do estoque não realizada: a lista de orçamentos "
                                            "enviada está vazia."));
        requireRows(p(a, 1), QStringLiteral("Retirada do estoque não realizada: a lista de matérias-primas "
                                            "enviada está vazia."));
        return stock::getRetEst(db, ctx, p(a, 0), p(a, 1), s(a, 2));
    }
    if (m == QLatin1String("GetCompProd"))
        return QVariant::fromValue(
            stock::getCompProd(db, ctx, s(a, 0), s(a, 1), s(a, 2), d(a, 3), d(a, 4), s(a, 5), s(a, 6), s(a, 7)));
    throw RpcError(ErrorCode::MethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(m));
}

}  // namespace

const QList<MethodSpec>& methodSpecs() {
    static const QList<MethodSpec> specs = buildSpecs();
    return specs;
}

const MethodSpec* findMethod(const QString& name) {
    for (const MethodSpec& m : methodSpecs())
        if (m.name == name) return &m;
    return nullptr;
}

QVariant callMethod(Database& db, const CallContext& ctx, const QString& method, QVariantList& args) {
    const MethodSpec* spec = findMethod(method);
    if (!spec)
        throw RpcError(ErrorCode::MethodNotFound, QStringLiteral("Método desconhecido: %1.").arg(method));
    QVariantList work = args;
    normalizeArgs(*spec, work);
    QVariant result;
    try {
        result = run(db, ctx, method, work);
    } catch (const DbError& e) {
        qCWarning(lcStock).noquote() << method << "database failure:" << e.detail;
        throw RpcError(ErrorCode::Internal,
                       QStringLiteral("Erro interno do servidor de aplicação ao acessar o banco de dados."));
    } catch (const DataError& e) {
        throw RpcError(ErrorCode::InvalidParams, e.message());
    }
    // Arguments passed by reference go back as the server read them; the others are left untouched.
    for (int i = 0; i < args.size(); ++i)
        if (spec->byRef[i])
            args[i] = spec->args[i] == K::Date && !work[i].toDateTime().isValid() ? QVariant() : work[i];
    return result;
}

}  // namespace ore::server
