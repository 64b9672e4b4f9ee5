#pragma once

// Declared fields of the screen's data sets, the branch queries' texts and the screen's catalogue.

#include <QStringList>

namespace ore::data {
class ClientDataSet;
}

namespace Cli_ORE08100 {

void DeclaraOrcaLancReti(ore::data::ClientDataSet& cds);  // also the snapshot cdsVd_Orca
void DeclaraProduto(ore::data::ClientDataSet& cds);
void DeclaraMateriaPrima(ore::data::ClientDataSet& cds);
void DeclaraNRetiEst(ore::data::ClientDataSet& cds);      // also cdsRetiQtEst
void DeclaraRetiCompEst(ore::data::ClientDataSet& cds);   // also cdsProdIna
void DeclaraProdSemAlmox(ore::data::ClientDataSet& cds);  // also cdsErroProdZero
void DeclaraErroRetiLanc(ore::data::ClientDataSet& cds);
void DeclaraFilial(ore::data::ClientDataSet& cds);
void DeclaraVd_Filial(ore::data::ClientDataSet& cds);

// The fields that only the program may fill in the detail lists; their tag marks them locked.
const QStringList& CamposTravados();

QStringList SqlFilial();
QStringList SqlVd_Filial();

// "key|text" lines of msgPadrao, in the catalogue's order.
QStringList MensagensContMatPrim();

}  // namespace Cli_ORE08100
