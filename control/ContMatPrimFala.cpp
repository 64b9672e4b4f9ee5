// What the screen gives a screen reader beyond its controls' names: cells that say in words what
// their picture or colour shows, the ways out of the quote list, and a spoken line after a command.

#include "TfrmContMatPrim.h"

#include <data/clientdataset.h>
#include <data/field.h>
#include <data/format.h>
#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/maskedit.h>

#include <QLineEdit>

#include <QStringList>

using ore::data::ClientDataSet;
using ore::data::Field;

namespace Cli_ORE08100 {

namespace {

const QString kMarca = QStringLiteral("IDCHECK");
const QString kQtRetirar = QStringLiteral("QTMOVIITRETIORE");
const QString kQtEstoque = QStringLiteral("QTESTOQUE");

bool campo(const Field& f, const QString& nome) {
    return f.fieldName().compare(nome, Qt::CaseInsensitive) == 0;
}

QString quantidade(double valor) {
    return ore::data::formatFloat(QStringLiteral("##0.000"), valor);
}

}  // namespace

QString TfrmContMatPrim::textoMarca(const QString& marca) {
    const QString m = marca.trimmed();
    if (m == QLatin1String("S")) return QStringLiteral("marcado");
    if (m == QLatin1String("N")) return QStringLiteral("não marcado");
    return {};
}

bool TfrmContMatPrim::faltaEstoque(ClientDataSet& cds) {
    return cds.fieldByName(kQtRetirar).asFloat() > cds.fieldByName(kQtEstoque).asFloat();
}

QString TfrmContMatPrim::textoFalta(ClientDataSet& cds) {
    return QStringLiteral("estoque insuficiente: %1").arg(quantidade(cds.fieldByName(kQtEstoque).asFloat()));
}

void TfrmContMatPrim::preparaLeitor() {
    dbgPadrao->dataModel()->accessibleText = [](int, Field& f) {
        return campo(f, kMarca) ? textoMarca(f.asString()) : QString();
    };
    // The stock column is not shown: a row short of it says so in its quantity to withdraw.
    dbgMateriaPrima->dataModel()->accessibleText = [](int, Field& f) {
        ClientDataSet& cds = f.dataSet();
        if (!campo(f, kQtRetirar) || !faltaEstoque(cds)) return QString();
        return quantidade(f.asFloat()) + QStringLiteral(", ") + textoFalta(cds);
    };
    // A quantity (the only cell that takes typing) stored in its row waits for Confirmar.
    for (ore::widgets::DataGrid* grade : {dbgProduto, dbgMateriaPrima})
        grade->onCellStored = [this](int) {
            aviso(QStringLiteral("Quantidade registrada; Confirmar a grava."));
        };
    dbgPadrao->setAccessibleDescription(
        QStringLiteral("Espaço marca o orçamento, Ctrl+Espaço inverte todas as marcas; Tab na última "
                       "célula passa ao próximo controle, Shift+Tab na primeira volta ao anterior"));
}

void TfrmContMatPrim::avisaFilial() {
    aviso(QStringLiteral("Filial %1: %2.").arg(medCdFilial->text(), edtNmFilial->text()));
}

// After Space or Ctrl+Space: the mark of the current quote, or how many are marked, and which
// commands the marks now allow.
void TfrmContMatPrim::avisaMarcas(bool todas) {
    QString texto;
    if (todas)
        texto = qtMarcados == 1 ? QStringLiteral("1 orçamento marcado")
                                : QStringLiteral("%1 orçamentos marcados").arg(qtMarcados);
    else if (cdsOrcaLancReti->active() && !cdsOrcaLancReti->isEmpty())
        texto = textoMarca(cdsOrcaLancReti->fieldByName(kMarca).asString());
    if (texto.isEmpty()) return;
    QStringList comandos;
    for (const auto& [botao, nome, atalho] :
         {std::tuple{sbtCancReti, QStringLiteral("Cancelar Retirada"), QStringLiteral("Ctrl+Alt+R")},
          std::tuple{sbtCancLanc, QStringLiteral("Cancelar Entrada"), QStringLiteral("Ctrl+Alt+E")},
          std::tuple{sbtRetEst, QStringLiteral("Retirada do Estoque"), QStringLiteral("Ctrl+R")},
          std::tuple{sbtLancEst, QStringLiteral("Entrada no Estoque"), QStringLiteral("Ctrl+E")}})
        if (botao->isEnabled()) comandos << QStringLiteral("%1 (%2)").arg(nome, atalho);
    if (!comandos.isEmpty()) texto += QStringLiteral(". Disponível: ") + comandos.join(QStringLiteral(", "));
    aviso(texto + QLatin1Char('.'));
}

}  // namespace Cli_ORE08100
