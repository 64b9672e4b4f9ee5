/*
 * Turns calls on the rdmContMatPrim interface into calls by name over a connection. Each interface
 * method here hands its name and its arguments, in the order of its own parameters, to call(),
 * which looks the name up in the method table, sends copies of the values and writes the
 * by-reference ones back. Which arguments are written back is decided by the table, not by the
 * method. The templates above call() run only in the compiler: they hold the table and the
 * interface to the same arguments and the same order, so a one-sided change to either stops the
 * build.
 */
#include "rdmcontmatprimclient_p.h"

#include "netconnection.h"

#include <rpc/methods.h>

#include <array>
#include <type_traits>

namespace ore::host {

namespace {

using Interface = ore::contracts::rdmContMatPrim;

// The interface says which arguments come back by taking them as QVariant&; the method table says it
// with byRef. call() writes back what the table marks into what the interface lets it write, so the two
// must agree, argument by argument: checked here when the host library is compiled.
template <auto Member>
struct Mirror;

// Splits a pointer to an interface member into its parameter types A..., so that they can be
// compared one by one. The general template is only declared, so a member of another form, for
// example one that does not return QVariant, does not compile.
template <class... A, QVariant (Interface::*Member)(A...)>
struct Mirror<Member> {
    static constexpr bool matches(const rpc::Method& m) {
        constexpr bool byRef[] = {std::is_same_v<A, QVariant&>...};
        constexpr bool byValue[] = {std::is_same_v<A, const QVariant&>...};
        // The counts are compared first, so that the loop looks only at positions that both sides
        // have.
        if (m.count() != int(sizeof...(A))) return false;
        // Equal flags mean that both are false: the parameter is neither QVariant& nor const
        // QVariant&, for instance a plain int, and call() has no rule for it. The second test
        // compares the direction with the table's.
        for (std::size_t i = 0; i < sizeof...(A); ++i)
            if (byRef[i] == byValue[i] || byRef[i] != m.params[i].byRef) return false;
        return true;
    }
};

// M comes from a lookup by name and is negative when the table has no such name; the first
// assertion turns that into a readable message.
template <int M, auto Member>
constexpr const rpc::Method* mirror() {
    static_assert(M >= 0, "no such method in the table");
    static_assert(Mirror<Member>::matches(rpc::kMethods[M]),
                  "the interface's QVariant& arguments differ from the table's by-reference ones");
    return &rpc::kMethods[M];
}

// The array has as many places as the table has rows. A row added to the table without a line here
// leaves a null pointer at the end, which the order check below rejects; a line too many does not
// compile.
constexpr std::array<const rpc::Method*, rpc::kMethods.size()> kMirrored{{
    mirror<rpc::methodIndex("GetOrcaEvento"), &Interface::GetOrcaEvento>(),
    mirror<rpc::methodIndex("GetMateriaPrima"), &Interface::GetMateriaPrima>(),
    mirror<rpc::methodIndex("SetProdReti"), &Interface::SetProdReti>(),
    mirror<rpc::methodIndex("SetMatPrimReti"), &Interface::SetMatPrimReti>(),
    mirror<rpc::methodIndex("SetLancEst"), &Interface::SetLancEst>(),
    mirror<rpc::methodIndex("SetCancela"), &Interface::SetCancela>(),
    mirror<rpc::methodIndex("GetRetEst"), &Interface::GetRetEst>(),
    mirror<rpc::methodIndex("GetCompProd"), &Interface::GetCompProd>(),
    mirror<rpc::methodIndex("GetNecCompra"), &Interface::GetNecCompra>(),
    mirror<rpc::methodIndex("GetRelOrca"), &Interface::GetRelOrca>(),
}};

constexpr bool everyMethodMirroredInOrder() {
    // Compares addresses, so a line must stand at the position of its own row. With the first two
    // lines exchanged, kMirrored[0] would point to row 1 and the build would stop.
    for (std::size_t i = 0; i < kMirrored.size(); ++i)
        if (kMirrored[i] != &rpc::kMethods[i]) return false;
    return true;
}
static_assert(everyMethodMirroredInOrder(), "a method of the table has no member of the interface here");

}  // namespace

// The name must be one of the table's, spelled exactly so, because the index found is used
// directly. The args must follow the order of the table's parameters, since values are matched by
// position alone.
QVariant RdmContMatPrimClient::call(std::string_view name, std::initializer_list<Arg> args) {
    const rpc::Method& method = rpc::kMethods[size_t(rpc::methodIndex(name))];
    QVariantList values;
    values.reserve(qsizetype(args.size()));
    // The values are copied, so the caller's variables stay as they are until the reply is in. If
    // the connection's call throws, the writing back below is not reached and they keep what they
    // held.
    for (const Arg& a : args) values.append(*a.in);
    QVariant answer = m_connection->call(method.nameText(), values);
    // What the server leaves in the by-reference arguments; the connection has kept the others as sent.
    qsizetype i = 0;
    // An initializer list has no index operator, so i counts beside it. Arguments are written from
    // left to right: a variable passed for two by-reference arguments ends with the value of the
    // later one.
    for (const Arg& a : args) {
        // kMirrored holds a.out set for every argument the table marks by reference.
        if (i < method.count() && method.params[size_t(i)].byRef) *a.out = values[i];
        ++i;
    }
    return answer;
}

QVariant RdmContMatPrimClient::GetOrcaEvento(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                             QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                             QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente) {
    return call("GetOrcaEvento",
                {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven, cliente});
}

QVariant RdmContMatPrimClient::GetMateriaPrima(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                               QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                               QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                               const QVariant& operador, const QVariant& cdFilial2) {
    return call("GetMateriaPrima", {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven,
                                    cliente, operador, cdFilial2});
}

// The dates travel twice: dtInicial and dtFinal at positions 2 and 3 are only sent, while
// dtInicial2 and dtFinal2 at 8 and 9 are also written back, as are the two after them.
QVariant RdmContMatPrimClient::SetProdReti(const QVariant& produto, const QVariant& orcamento,
                                           const QVariant& dtInicial, const QVariant& dtFinal,
                                           const QVariant& cdFilial, const QVariant& operador,
                                           const QVariant& tipo, const QVariant& cdFilial2,
                                           QVariant& dtInicial2, QVariant& dtFinal2, QVariant& tipoServ,
                                           QVariant& tipoEven) {
    return call("SetProdReti", {produto, orcamento, dtInicial, dtFinal, cdFilial, operador, tipo, cdFilial2,
                                dtInicial2, dtFinal2, tipoServ, tipoEven});
}

QVariant RdmContMatPrimClient::SetMatPrimReti(const QVariant& cdFilial, QVariant& nrOrcaDe,
                                              QVariant& nrOrcaAte, QVariant& dtInicial, QVariant& dtFinal,
                                              QVariant& tipoServ, QVariant& tipoEven, QVariant& cliente,
                                              const QVariant& materiaPrima) {
    return call("SetMatPrimReti", {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven,
                                   cliente, materiaPrima});
}

QVariant RdmContMatPrimClient::SetLancEst(const QVariant& produto, const QVariant& orcamento,
                                          const QVariant& cdFilial, const QVariant& operador,
                                          const QVariant& cdFilial2, QVariant& dtInicial, QVariant& dtFinal,
                                          QVariant& tipoServ, QVariant& tipoEven) {
    return call("SetLancEst",
                {produto, orcamento, cdFilial, operador, cdFilial2, dtInicial, dtFinal, tipoServ, tipoEven});
}

// No argument is by reference, so the writing back in call() changes nothing and the answer is the
// whole result.
QVariant RdmContMatPrimClient::SetCancela(const QVariant& orcamento, const QVariant& tipo,
                                          const QVariant& cdFilial) {
    return call("SetCancela", {orcamento, tipo, cdFilial});
}

QVariant RdmContMatPrimClient::GetRetEst(const QVariant& orcamento, const QVariant& materiaPrima,
                                         const QVariant& cdFilial, const QVariant& operador,
                                         const QVariant& cdFilial2) {
    return call("GetRetEst", {orcamento, materiaPrima, cdFilial, operador, cdFilial2});
}

QVariant RdmContMatPrimClient::GetCompProd(QVariant& cliente, const QVariant& nrOrcaDe,
                                           const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                           const QVariant& dtFinal, QVariant& todosClientes,
                                           QVariant& todosOrcamentos, const QVariant& cdFilial) {
    return call("GetCompProd",
                {cliente, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, todosClientes, todosOrcamentos, cdFilial});
}

QVariant RdmContMatPrimClient::GetNecCompra(const QVariant& cdFilial, const QVariant& nrOrcaDe,
                                            const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                            const QVariant& dtFinal, const QVariant& tipoServ,
                                            const QVariant& tipoEven, const QVariant& cliente,
                                            const QVariant& todos) {
    return call("GetNecCompra",
                {cdFilial, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, tipoServ, tipoEven, cliente, todos});
}

// Same eight arguments in the same order as GetCompProd, but all of them const: the caller's
// variables are left alone.
QVariant RdmContMatPrimClient::GetRelOrca(const QVariant& cliente, const QVariant& nrOrcaDe,
                                          const QVariant& nrOrcaAte, const QVariant& dtInicial,
                                          const QVariant& dtFinal, const QVariant& todosClientes,
                                          const QVariant& todosOrcamentos, const QVariant& cdFilial) {
    return call("GetRelOrca",
                {cliente, nrOrcaDe, nrOrcaAte, dtInicial, dtFinal, todosClientes, todosOrcamentos, cdFilial});
}

}  // namespace ore::host
