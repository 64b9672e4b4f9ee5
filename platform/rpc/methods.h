#pragma once

// The methods of the remote data module "ore08100.rdmContMatPrim", written once: name, the kind of
// each argument and whether the caller gets it back, how many must be sent and what the answer is.
// The server checks and binds its methods from this table and the host's client writes the
// by-reference arguments back from it.

#include <QString>
#include <QStringView>
#include <QVariantList>
#include <array>
#include <span>
#include <string_view>

namespace ore::rpc {

// A text (or null), a date-time ("YYYY-MM-DDTHH:MM:SS" on the wire, or null), a data packet.
enum class ArgKind { Text, Date, Packet };

// Null; one packet; an array (of packets, and GetRetEst's flag text).
enum class AnswerKind { Nothing, Packet, Array };

struct Param {
    ArgKind kind;
    bool byRef;  // the answer carries it back as the server read it; by-value ones come back null
};

struct Method {
    std::string_view name;
    std::span<const Param> params;
    int required;  // leading arguments a call must send; the rest count as null
    AnswerKind answer;
    // The answer's packets come back as arguments of the job's later calls (retrieval, then movement),
    // so they must fit in such a call.
    bool answerSentBack;
    int index;  // position in methods()

    QString nameText() const { return QString::fromLatin1(name.data(), qsizetype(name.size())); }
    constexpr int count() const { return int(params.size()); }
};

namespace table {

constexpr Param T{ArgKind::Text, false}, TR{ArgKind::Text, true};
constexpr Param D{ArgKind::Date, false}, DR{ArgKind::Date, true};
constexpr Param P{ArgKind::Packet, false};

// branch; quote numbers from, to; period from, to; service-type, event-type and client lists
inline constexpr Param kGetOrcaEvento[] = {T, TR, TR, DR, DR, TR, TR, TR};
// ... operator; branch
inline constexpr Param kGetMateriaPrima[] = {T, TR, TR, DR, DR, TR, TR, TR, T, T};
// products; quotes; period; branch; operator; "E"; branch; period; service-type and event-type lists
inline constexpr Param kSetProdReti[] = {P, P, D, D, T, T, T, T, DR, DR, TR, TR};
// the retrieval's filter; materials
inline constexpr Param kSetMatPrimReti[] = {T, TR, TR, DR, DR, TR, TR, TR, P};
// products; quotes; branch; operator; branch; period; service-type and event-type lists
inline constexpr Param kSetLancEst[] = {P, P, T, T, T, DR, DR, TR, TR};
// quotes; "E" or "S"; branch
inline constexpr Param kSetCancela[] = {P, T, T};
// quotes; materials; branch; operator; branch
inline constexpr Param kGetRetEst[] = {P, P, T, T, T};
// client list; quote numbers from, to; period; all-clients and all-quotes flags; the report's branch,
// which may be left off (every branch the operator may use)
inline constexpr Param kGetCompProd[] = {TR, T, T, D, D, TR, TR, T};
// branch; quote numbers from, to; period from, to; service-type, event-type and client lists; "T" to list
// the materials that stock covers too
inline constexpr Param kGetNecCompra[] = {T, T, T, D, D, T, T, T, T};
// the report's quotes, under the operator's branch rights: client list; quote numbers from, to; period;
// all-clients and all-quotes flags; the report's branch
inline constexpr Param kGetRelOrca[] = {T, T, T, D, D, T, T, T};

}  // namespace table

inline constexpr std::array<Method, 10> kMethods{{
    {"GetOrcaEvento", table::kGetOrcaEvento, 8, AnswerKind::Array, true, 0},
    {"GetMateriaPrima", table::kGetMateriaPrima, 10, AnswerKind::Packet, true, 1},
    {"SetProdReti", table::kSetProdReti, 12, AnswerKind::Nothing, false, 2},
    {"SetMatPrimReti", table::kSetMatPrimReti, 9, AnswerKind::Nothing, false, 3},
    {"SetLancEst", table::kSetLancEst, 9, AnswerKind::Array, false, 4},
    {"SetCancela", table::kSetCancela, 3, AnswerKind::Nothing, false, 5},
    {"GetRetEst", table::kGetRetEst, 5, AnswerKind::Array, false, 6},
    {"GetCompProd", table::kGetCompProd, 7, AnswerKind::Packet, false, 7},
    {"GetNecCompra", table::kGetNecCompra, 8, AnswerKind::Array, false, 8},
    {"GetRelOrca", table::kGetRelOrca, 8, AnswerKind::Packet, false, 9},
}};

// The position of a method in kMethods, at compile time; -1 for a name that is not there.
constexpr int methodIndex(std::string_view name) {
    for (const Method& m : kMethods)
        if (m.name == name) return m.index;
    return -1;
}

// nullptr for a name that is not one of them.
const Method* findMethod(QStringView name);

// Brings the arguments of a call to their declared kinds, once: a text is a QString (null: an empty
// one), a date a QDateTime (null: an invalid one; a QDate is its midnight; a text only in the wire's
// form, read here), a packet a DataPacket. Arguments left off at the end count as null. Throws
// RpcError(InvalidParams) with the Portuguese text for a wrong count or kind.
void checkArguments(const Method& method, QVariantList& args);

// Its refusals, for a reader that finds the fault before it builds the value: `sent` arguments, or
// argument i (from 0) of another kind than the method's.
[[noreturn]] void refuseCount(const Method& method, qsizetype sent);
[[noreturn]] void refuseKind(const Method& method, qsizetype i);
// The longest text an argument may be, in characters (a list of many thousands of codes fits).
inline constexpr qsizetype kMaxText = 100000;

}  // namespace ore::rpc
