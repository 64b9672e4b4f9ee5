#pragma once

// What every server call of the screen shares: the shape of its answers, the list arguments of the
// filter and the busy animation around it.

#include <contracts/rdmContMatPrim.h>
#include <data/datapacket.h>
#include <data/errors.h>
#include <host/consist.h>
#include <host/loadbpl.h>
#include <host/scoped.h>

#include <QMainWindow>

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

// The host's busy animation around one operation. A server failure or a refusal is shown with the
// animation already stopped, so that no error box stands over "Pesquisando, aguarde..."; every way
// out stops it too, also one taken before it was started.
class Animacao {
public:
    void inicia(int tipo) { m_animacao.start(ore::host::mainWindow(), tipo); }
    void para() { m_animacao.stop(); }
    QVariant confere(const QVariant& resposta) {
        if (resposta.metaType() == QMetaType::fromType<ore::contracts::ServerFailure>()) para();
        return ore::host::CheckResultServ(resposta, true, 0);
    }
    [[noreturn]] void erro(const QString& texto) {
        para();
        ore::host::MensErro(texto, true);
        throw ore::Abort();
    }

private:
    ore::host::BusyAnimation m_animacao;
};

template <typename Fn>
void ComAnimacaoParada(Fn&& fn) {
    Animacao animacao;
    fn(animacao);
}

}  // namespace Cli_ORE08100
