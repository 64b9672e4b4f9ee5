#pragma once

// What every server call of the screen shares: the shape of its answers, the list arguments of the
// filter and the busy animation around it.

#include <data/datapacket.h>
#include <data/errors.h>
#include <host/busy.h>

#include <QString>
#include <QVariant>

namespace Cli_ORE08100 {

// A data packet, or an error the user can read when the server answered something else.
inline ore::data::DataPacket Pacote(const QVariant& v) {
    if (v.userType() != qMetaTypeId<ore::data::DataPacket>())
        throw ore::Error(QStringLiteral("Resposta inesperada do servidor de aplicação."));
    return v.value<ore::data::DataPacket>();
}

// A variant array of exactly that many elements, likewise.
inline QVariantList Resposta(const QVariant& v, int elementos) {
    const QVariantList l = v.toList();
    if (v.typeId() != QMetaType::QVariantList || l.size() != elementos)
        throw ore::Error(QStringLiteral("Resposta inesperada do servidor de aplicação."));
    return l;
}

// The list argument of a filter group: none when the group takes all.
inline QVariant Selecao(bool todos, const QString& lista) {
    return todos ? QStringLiteral("") : lista;
}

// Every failure on the way stops the animation, also one that came before it was started.
template <typename Fn>
void ComAnimacaoParada(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        ore::host::DeactiveShowAvi();
        throw;
    }
    ore::host::DeactiveShowAvi();
}

}  // namespace Cli_ORE08100
