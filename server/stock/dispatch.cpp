/*
 * Carries a remote call from its method name to the stock operation that performs it, and turns
 * whatever goes wrong into one kind of error. callMethod finds the table entry, has a copy of the
 * arguments checked, and hands it to runMethod, which picks the bound function by the entry's
 * index. Small adapters then compare repeated arguments, refuse unusable requests and call the
 * stock operation. The binding from table entry to adapter is built and verified at compile time,
 * so unpacking the arguments at run time needs no further type checks. No state is kept between
 * calls.
 */
#include "server/stock/dispatch.h"

#include "server/db/database.h"
#include "server/rpc/logtext.h"
#include "server/stock/common.h"
#include "server/stock/stock.h"

#include <data/datapacket.h>
#include <data/errors.h>
#include <rpc/envelope.h>
#include <rpc/rpcwire.h>

#include <QLoggingCategory>
#include <array>
#include <type_traits>
#include <utility>

namespace ore::server {

Q_LOGGING_CATEGORY(lcStock, "ore.server.stock")

namespace {

using data::DataPacket;
using rpc::ArgKind;
using Text = const QString&;
using Date = const QDateTime&;
using Packet = const DataPacket&;

// ---- The methods, each with the arguments of its table entry in order ------------------------------

void checkOperator(const CallContext& ctx, Text code) {
    // Only the received code is trimmed, and case is ignored: " ana " matches an operator code of
    // "ANA". A blank code would match an empty operator code, which is why runMethod refuses an
    // empty one before any adapter runs.
    if (code.trimmed().compare(ctx.operatorCode, Qt::CaseInsensitive) != 0)
        throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não confere com a credencial."));
}

void checkLists(std::initializer_list<QString> lists) {
    // The split codes are dropped. The methods that call this do not pass these lists on to the
    // stock operation, so this is the only use made of them.
    for (const QString& l : lists) splitCodes(l);
}

// A movement or save over a packet without rows would do nothing and still answer as a success; the
// screen would then announce a movement that never happened. Such a request is refused instead.
void requireRows(Packet packet, const QString& refusal) {
    if (packet.rowCount() == 0) throw RpcError(ErrorCode::Refused, refusal);
}

QVariant getOrcaEvento(Database& db, const CallContext& ctx, Text branch, Text nrFrom, Text nrTo, Date from,
                       Date to, Text services, Text events, Text clients) {
    return stock::getOrcaEvento(db, ctx, {branch, nrFrom, nrTo, from, to, services, events, clients});
}

QVariant getMateriaPrima(Database& db, const CallContext& ctx, Text branch, Text nrFrom, Text nrTo, Date from,
                         Date to, Text services, Text events, Text clients, Text op, Text branch2) {
    checkOperator(ctx, op);
    detail::sameBranch(branch, branch2);
    return QVariant::fromValue(
        stock::getMateriaPrima(db, ctx, {branch, nrFrom, nrTo, from, to, services, events, clients}));
}

// The unnamed dates are part of the table's argument list and must keep their places, though
// nothing reads them. The checks run before the stock call, so a refused request never reaches the
// database.
QVariant setProdReti(Database& db, const CallContext& ctx, Packet products, Packet quotes, Date, Date,
                     Text branch, Text op, Text kind, Text branch2, Date, Date, Text services, Text events) {
    checkOperator(ctx, op);
    detail::sameBranch(branch, branch2);
    // The comparison is case-sensitive after trimming: " E " passes, while "e" and an empty text
    // are refused. The 7 in the message is this argument's position counted from one in the
    // table's order, so it must follow any reordering.
    if (kind.trimmed() != QLatin1String("E"))
        throw RpcError(ErrorCode::InvalidParams,
                       QStringLiteral("Argumento 7 inválido: o tipo de movimento deve ser \"E\"."));
    checkLists({services, events});
    requireRows(products, QStringLiteral("Nada foi gravado: a lista de produtos enviada está vazia."));
    requireRows(quotes, QStringLiteral("Nada foi gravado: a lista de orçamentos enviada está vazia."));
    stock::setProdReti(db, ctx, products, quotes, branch);
    // An invalid QVariant stands for "no result"; success is simply that nothing was thrown.
    return {};
}

QVariant setMatPrimReti(Database& db, const CallContext& ctx, Text branch, Text, Text, Date, Date,
                        Text services, Text events, Text clients, Packet materials) {
    checkLists({services, events, clients});
    requireRows(materials,
                QStringLiteral("Nada foi gravado: a lista de matérias-primas enviada está vazia."));
    stock::setMatPrimReti(db, ctx, branch, materials);
    return {};
}

QVariant setLancEst(Database& db, const CallContext& ctx, Packet products, Packet quotes, Text branch,
                    Text op, Text branch2, Date, Date, Text services, Text events) {
    checkOperator(ctx, op);
    detail::sameBranch(branch, branch2);
    checkLists({services, events});
    // Quotes are tested before products, so when both packets are empty the caller reads the
    // message about quotes.
    requireRows(quotes, QStringLiteral("Entrada no estoque não realizada: a lista de orçamentos "
                                       "enviada está vazia."));
    requireRows(products, QStringLiteral("Entrada no estoque não realizada: a lista de produtos "
                                         "enviada está vazia."));
    return stock::setLancEst(db, ctx, products, quotes, branch);
}

QVariant setCancela(Database& db, const CallContext& ctx, Packet quotes, Text kind, Text branch) {
    stock::setCancela(db, ctx, quotes, kind, branch);
    return {};
}

QVariant getRetEst(Database& db, const CallContext& ctx, Packet quotes, Packet materials, Text branch,
                   Text op, Text branch2) {
    checkOperator(ctx, op);
    detail::sameBranch(branch, branch2);
    requireRows(quotes, QStringLiteral("Retirada do estoque não realizada: a lista de orçamentos "
                                       "enviada está vazia."));
    requireRows(materials, QStringLiteral("Retirada do estoque não realizada: a lista de matérias-primas "
                                          "enviada está vazia."));
    return stock::getRetEst(db, ctx, quotes, materials, branch);
}

QVariant getCompProd(Database& db, const CallContext& ctx, Text clients, Text nrFrom, Text nrTo, Date from,
                     Date to, Text allClients, Text allQuotes, Text branch) {
    return QVariant::fromValue(
        stock::getCompProd(db, ctx, clients, nrFrom, nrTo, from, to, allClients, allQuotes, branch));
}

QVariant getNecCompra(Database& db, const CallContext& ctx, Text branch, Text nrFrom, Text nrTo, Date from,
                      Date to, Text services, Text events, Text clients, Text all) {
    // An empty flag counts as "F". After trimming, " T " asks for the covered materials too, while
    // "t" is refused instead of being silently read as false.
    const QString flag = all.trimmed();
    if (!flag.isEmpty() && flag != QLatin1String("T") && flag != QLatin1String("F"))
        throw RpcError(
            ErrorCode::InvalidParams,
            QStringLiteral("Argumento 9 inválido: use \"T\" para listar também os materiais cobertos."));
    return stock::getNecCompra(db, ctx, {branch, nrFrom, nrTo, from, to, services, events, clients},
                               flag == QLatin1String("T"));
}

QVariant getRelOrca(Database& db, const CallContext& ctx, Text clients, Text nrFrom, Text nrTo, Date from,
                    Date to, Text allClients, Text allQuotes, Text branch) {
    return QVariant::fromValue(
        stock::getRelOrca(db, ctx, {clients, nrFrom, nrTo, from, to, allClients, allQuotes, branch}));
}

// ---- Binding: each table entry to its function, once --------------------------------------------

template <class T>
constexpr ArgKind kindOf() {
    // Maps a C++ parameter type to the table's argument kind. The assertion depends on T, so it
    // stops the build only when an adapter is bound with a type outside these three.
    if constexpr (std::is_same_v<T, QString>)
        return ArgKind::Text;
    else if constexpr (std::is_same_v<T, QDateTime>)
        return ArgKind::Date;
    else {
        static_assert(std::is_same_v<T, DataPacket>, "an argument is a text, a date or a packet");
        return ArgKind::Packet;
    }
}

// checkArguments has made every argument exactly its kind's type.
template <class T>
const T& as(const QVariant& v) {
    // The cast is unchecked, so a QVariant holding another type would be undefined behaviour. The
    // reference points into the QVariant's own storage and is valid only while the argument list
    // lives unchanged.
    return *static_cast<const T*>(v.constData());
}

using Invoke = QVariant (*)(Database&, const CallContext&, const QVariantList&);

// Left undefined on purpose of the match below: a function that does not return QVariant or does
// not begin with the database and the context fails to compile when bound.
template <auto Fn>
struct Bound;

// Deduces the adapter's remaining parameter types as A, from which both the compile-time
// comparison and the run-time unpacking are generated.
template <class... A, QVariant (*Fn)(Database&, const CallContext&, A...)>
struct Bound<Fn> {
    static constexpr bool matches(const rpc::Method& m) {
        constexpr ArgKind kinds[] = {kindOf<std::remove_cvref_t<A>>()...};
        // The count is compared first so that the loop indexes only parameters the entry has.
        // Kinds are then compared by position: two swapped texts still match, but a text swapped
        // with a date does not.
        if (m.count() != int(sizeof...(A))) return false;
        for (std::size_t i = 0; i < sizeof...(A); ++i)
            if (m.params[i].kind != kinds[i]) return false;
        return true;
    }
    static QVariant invoke(Database& db, const CallContext& ctx, const QVariantList& a) {
        // The index sequence pairs each type in A with the list element at the same position: with
        // three parameters the call receives a[0], a[1] and a[2]. The list length is not tested
        // here, so checkArguments must have run first.
        return [&]<std::size_t... I>(std::index_sequence<I...>) {
            return Fn(db, ctx, as<std::remove_cvref_t<A>>(a[I])...);
        }
        (std::index_sequence_for<A...>{});
    }
};

// The entry's address is kept beside the function so that the order of the table can be verified.
struct Binding {
    const rpc::Method* method;
    Invoke invoke;
};

template <int M, auto Fn>
constexpr Binding bind() {
    // A negative M means the name was not found, so a misspelt method name stops the build.
    static_assert(M >= 0, "no such method in the table");
    static_assert(Bound<Fn>::matches(rpc::kMethods[M]), "the function's arguments differ from the table's");
    return {&rpc::kMethods[M], &Bound<Fn>::invoke};
}

// Must follow the order of rpc::kMethods, because runMethod selects by index. A new table method
// needs its adapter here at the same position.
constexpr std::array<Binding, rpc::kMethods.size()> kBindings{{
    bind<rpc::methodIndex("GetOrcaEvento"), &getOrcaEvento>(),
    bind<rpc::methodIndex("GetMateriaPrima"), &getMateriaPrima>(),
    bind<rpc::methodIndex("SetProdReti"), &setProdReti>(),
    bind<rpc::methodIndex("SetMatPrimReti"), &setMatPrimReti>(),
    bind<rpc::methodIndex("SetLancEst"), &setLancEst>(),
    bind<rpc::methodIndex("SetCancela"), &setCancela>(),
    bind<rpc::methodIndex("GetRetEst"), &getRetEst>(),
    bind<rpc::methodIndex("GetCompProd"), &getCompProd>(),
    bind<rpc::methodIndex("GetNecCompra"), &getNecCompra>(),
    bind<rpc::methodIndex("GetRelOrca"), &getRelOrca>(),
}};

constexpr bool everyMethodBoundInOrder() {
    // A missing binding leaves a null method pointer at the end of the array, which differs from
    // the table's address and fails this test just as a swapped pair does.
    for (std::size_t i = 0; i < kBindings.size(); ++i)
        if (kBindings[i].method != &rpc::kMethods[i]) return false;
    return true;
}
static_assert(everyMethodBoundInOrder());

QString mb(qint64 bytes) {
    // The cast comes before the division so that fractions survive: 1572864 bytes give "1.5",
    // where integer division would give 1.
    return QString::number(double(bytes) / (1 << 20), 'f', 1);
}

}  // namespace

// Expects arguments already checked against the same method. Whatever is thrown inside, including
// the refusal of an empty operator code, leaves as an RpcError built by callFailure.
QVariant runMethod(Database& db, const CallContext& ctx, const rpc::Method& method,
                   const QVariantList& args) {
    try {
        if (ctx.operatorCode.isEmpty())
            throw RpcError(ErrorCode::Refused, QStringLiteral("Operador não identificado."));
        return kBindings[size_t(method.index)].invoke(db, ctx, args);
    } catch (...) {
        throw callFailure(std::current_exception(), method.nameText());
    }
}

QVariant callMethod(Database& db, const CallContext& ctx, const QString& name, QVariantList& args) {
    const rpc::Method* method = rpc::findMethod(name);
    // The unknown name is echoed back, cut to 64 characters so that a caller cannot make the
    // message arbitrarily long.
    if (!method)
        throw RpcError(ErrorCode::MethodNotFound,
                       QStringLiteral("Método desconhecido: %1.").arg(name.left(64)));
    // Checking works on a copy, so when the check or the method throws, the caller's arguments
    // keep their original values.
    QVariantList checked = args;
    rpc::checkArguments(*method, checked);
    const QVariant result = runMethod(db, ctx, *method, checked);
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Only by-reference arguments are written back. The adapters take const references, so
        // what returns is the value as checkArguments left it, not something the method computed.
        if (!method->params[size_t(i)].byRef) continue;
        QVariant& a = args[i];
        a = checked[i];
        if (a.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = a.toDateTime();
            // Rebuilding from date and time alone drops any zone or offset while keeping the clock
            // reading: 12:00 UTC becomes 12:00 local time. An invalid date goes back as an empty
            // QVariant.
            a = dt.isValid() ? QVariant(QDateTime(dt.date(), dt.time())) : QVariant();
        }
    }
    return result;
}

// Needs a non-null exception pointer, since it is rethrown to be sorted by type. Handlers are
// tried from top to bottom, so the specific types must stay above the general ones.
rpc::RpcError callFailure(const std::exception_ptr& failure, const QString& method) {
    try {
        std::rethrow_exception(failure);
    } catch (const RpcError& e) {
        return e;
    } catch (const rpc::AnswerTooLarge& e) {
        // The size in megabytes appears only when bytes were counted: 2500 rows and 3145728 bytes
        // read "2500 linhas (3.0 MB)", and with zero bytes just "2500 linhas". When reading
        // stopped early, "mais de " is put in front because the count is then only a lower bound.
        const QString size = e.bytes > 0 ? QStringLiteral("%1 linhas (%2 MB)").arg(e.rows).arg(mb(e.bytes))
                                         : QStringLiteral("%1 linhas").arg(e.rows);
        return RpcError(
            ErrorCode::Refused,
            QStringLiteral("A consulta traz um pacote de %1%2, mais do que uma retirada, "
                           "entrada ou gravação pode enviar de volta ao servidor (até %3 linhas e "
                           "%4 MB por pacote). Restrinja o período ou o filtro.")
                .arg(e.stoppedEarly ? QStringLiteral("mais de ") : QString(), size)
                .arg(e.maxRows)
                .arg(mb(e.maxBytes)));
    } catch (const DbError& e) {
        // The database detail goes to the log alone; the caller receives a general message.
        qCWarning(lcStock).noquote() << method << "database failure:" << oneLine(e.detail);
        return RpcError(ErrorCode::Internal,
                        QStringLiteral("Erro interno do servidor de aplicação ao acessar o banco de dados."));
    } catch (const ore::Error& e) {
        // The packets' and the wire's own refusals: what was sent cannot be read as the method needs it.
        return RpcError(ErrorCode::InvalidParams, e.message());
    } catch (const std::exception& e) {
        // This handler and the next only log, then fall through to the general internal error at
        // the end.
        qCWarning(lcStock).noquote() << method << "internal failure:" << oneLine(QString::fromUtf8(e.what()));
    } catch (...) {
        qCWarning(lcStock).noquote() << method << "internal failure";
    }
    return RpcError(ErrorCode::Internal, QStringLiteral("Erro interno do servidor de aplicação."));
}

}  // namespace ore::server
