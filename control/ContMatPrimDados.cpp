/*
 * Builds the column layouts of the lists behind the raw-material control screen, the SQL of its
 * two branch queries and its message catalogue. Each layout function appends fields to the data
 * set it is given, through small helpers that set type, size, label and visibility, so it is meant
 * to run once on a set without fields. The order of the calls is the order of the fields. Field
 * names tie the parts together: the screen's handlers read by them, the queries select by them and
 * the locked list repeats them.
 */
#include "ContMatPrimDados.h"

#include <data/clientdataset.h>
#include <data/field.h>

using ore::data::ClientDataSet;
using ore::data::Field;
using ore::data::FieldKind;

namespace Cli_ORE08100 {

namespace {

// Shows quantities with grouped thousands and three decimals, so 1234.5 appears as 1,234.500,
// subject to the separators in use.
const QString kQtde = QStringLiteral("#,##0.000");
// The editing mask leaves out the grouping, so the operator types over plain digits: 1234.500.
const QString kQtdeEdit = QStringLiteral("0.000");

// An empty label leaves the field's own default label untouched. A field that is not visible still
// carries its value, so code can read it by name. The field is returned so that callers can chain
// further settings.
Field& texto(ClientDataSet& cds, const char* name, int size, const QString& label = {}, bool visible = true) {
    Field& f = cds.addField(QString::fromLatin1(name), FieldKind::String, size);
    if (!label.isEmpty()) f.setDisplayLabel(label);
    f.setVisible(visible);
    return f;
}

// Gives the quantity columns one common look. A limit is not set here, because it applies to just
// one of them; that caller chains setRange on the returned field.
Field& quantidade(ClientDataSet& cds, const char* name, const QString& label) {
    Field& f = cds.addField(QString::fromLatin1(name), FieldKind::Float);
    f.setDisplayLabel(label);
    f.setDisplayFormat(kQtde);
    f.setEditFormat(kQtdeEdit);
    return f;
}

// For values the program needs but the operator does not see, such as ENT and SAI, from which the
// text of QTSIT is worked out. Unlike texto, it takes the field kind.
Field& oculto(ClientDataSet& cds, const char* name, FieldKind kind, int size = 0) {
    Field& f = cds.addField(QString::fromLatin1(name), kind, size);
    f.setVisible(false);
    return f;
}

// Fields 1 to 11, shared by the product and the raw-material lists.
void declaraItem(ClientDataSet& cds, const QString& labelQuantidade) {
    // The product is identified by the hidden CDPRODUTO, while CDARVPROD is the code the operator
    // sees.
    texto(cds, "CDPRODUTO", 10, {}, false);
    texto(cds, "CDARVPROD", 20, QStringLiteral("Código"));
    texto(cds, "NMPRODUTO", 50, QStringLiteral("Nome do Produto"));
    texto(cds, "SGUNIDADE", 10, QStringLiteral("UN."));
    quantidade(cds, "QTITEMORCEVE", QStringLiteral("Qtde. Orçamento"));
    // The same field means the quantity produced in one list and the quantity to withdraw in the
    // other, hence the label parameter. The range includes its ends: 0 and 999999 fit, -1 and
    // 1000000 do not. Zero has to be allowed, since the catalogue has messages for quantities left
    // at zero.
    quantidade(cds, "QTMOVIITRETIORE", labelQuantidade).setRange(0, 999999);
    texto(cds, "IDLANCRETIORE", 1, {}, false);
    // This column is shown as a word, "Entrada" or "Retirada", or left blank; the text handlers of
    // the screen decide which from whether the field holds anything. The one-character
    // IDLANCRETIORE above stays hidden.
    texto(cds, "TIDLANCRETIORE", 10, QStringLiteral("Estoque"));
    texto(cds, "CDFILIAL", 4, {}, false);
    texto(cds, "NRRETIRADAORE", 10, {}, false);
    texto(cds, "NRITEMRETIORE", 5, {}, false);
}

// Kept apart from declaraItem because its position differs: it is field 12 of the products but
// field 15 of the raw materials, after their three extra fields.
void descricao(ClientDataSet& cds) {
    texto(cds, "DSLANCESTQ", 60, {}, false).setDisplayWidth(60);
}

// The two visible columns that identify a product in the result lists. The hidden CDPRODUTO is
// left to the callers, because DeclaraProdSemAlmox does without it.
void produtoResultado(ClientDataSet& cds) {
    texto(cds, "CDARVPROD", 20, QStringLiteral("Código"));
    texto(cds, "NMPRODUTO", 50, QStringLiteral("Nome do Produto"));
}

}  // namespace

// The retrieval loads the quote list and then copies its packet into cdsVd_Orca, so both sets need
// this same layout; a field added here reaches both.
void DeclaraOrcaLancReti(ClientDataSet& cds) {
    cds.addField(QStringLiteral("DTEVENTO"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Data do Evento"));
    texto(cds, "CDFILIAL", 4, QStringLiteral("Filial do Orçamento"));
    texto(cds, "NRORCAEVENTO", 10, QStringLiteral("Nr.Orçamento"));
    texto(cds, "CDCLIENTE", 21, {}, false);
    texto(cds, "NMFANTCLIE", 50, QStringLiteral("Nome do Cliente"));
    // One character is stored, but the column shows the catalogue text, so it needs a wider
    // display: "Executado Totalmente", the longest of the situation texts, takes exactly 20
    // characters.
    texto(cds, "IDSITUORCEVE", 1, QStringLiteral("Situação")).setDisplayWidth(20);
    texto(cds, "CDTPSERVEVEN", 3, {}, false);
    texto(cds, "CDTIPOEVENTO", 3, {}, false);
    // Also a one-letter code shown as a word; "Orçamento" and "Encomenda" have nine letters each
    // and fit in the 12 set below.
    Field& origem = cds.addField(QStringLiteral("IDTPORCAEVEN"), FieldKind::Fixed, 1);
    origem.setDisplayLabel(QStringLiteral("Origem"));
    origem.setDisplayWidth(12);
    texto(cds, "NMTPSERVEVEN", 30, QStringLiteral("Tipo de Serviço"));
    texto(cds, "NMTIPOEVENTO", 30, QStringLiteral("Tipo de Evento"));
    oculto(cds, "IDCHECK", FieldKind::Fixed, 1);
    oculto(cds, "ENT", FieldKind::Float);
    oculto(cds, "SAI", FieldKind::Float);
    // Declared as a number, but the operator reads a word: the screen's text handler replaces the
    // value with one derived from ENT and SAI.
    cds.addField(QStringLiteral("QTSIT"), FieldKind::Float).setDisplayLabel(QStringLiteral("Estoque"));
}

void DeclaraProduto(ClientDataSet& cds) {
    declaraItem(cds, QStringLiteral("Quantidade Produzida"));
    descricao(cds);
}

// Starts with the same eleven fields as the product list, so code can address both lists by the
// same names. The three fields added next are hidden.
void DeclaraMateriaPrima(ClientDataSet& cds) {
    declaraItem(cds, QStringLiteral("Quantidade a Retirar"));
    oculto(cds, "QTESTOQUE", FieldKind::Float);
    oculto(cds, "CDALMOX", FieldKind::String, 6);
    oculto(cds, "CDLOCAL", FieldKind::String, 6);
    descricao(cds);
}

void DeclaraNRetiEst(ClientDataSet& cds) {
    texto(cds, "CDPRODUTO", 10, {}, false);
    produtoResultado(cds);
    quantidade(cds, "QTPOSESTPROD", QStringLiteral("Quantidade em estoque"));
}

void DeclaraRetiCompEst(ClientDataSet& cds) {
    texto(cds, "CDPRODUTO", 10, {}, false);
    produtoResultado(cds);
}

// Without CDPRODUTO, a row of this list can be identified just by CDARVPROD.
void DeclaraProdSemAlmox(ClientDataSet& cds) {
    produtoResultado(cds);
}

// Lists quotes, not products, so none of the product helpers apply.
void DeclaraErroRetiLanc(ClientDataSet& cds) {
    texto(cds, "NRORCAEVENTO", 10, QStringLiteral("Nr.Orçamento"));
    cds.addField(QStringLiteral("DTEVENTO"), FieldKind::DateTime)
        .setDisplayLabel(QStringLiteral("Data do Evento"));
}

void DeclaraFilial(ClientDataSet& cds) {
    texto(cds, "CDFILIAL", 4, QStringLiteral("Código"));
    texto(cds, "NMFILIAL", 50, QStringLiteral("Nome"));
}

// No labels are given: Vd_Filial reads the code and the name from the row and copies them into the
// screen's edits.
void DeclaraVd_Filial(ClientDataSet& cds) {
    texto(cds, "CDFILIAL", 4);
    texto(cds, "NMFILIAL", 30);
}

// The list is built on the first call and then shared by reference. QTMOVIITRETIORE is left out,
// as it is the quantity the operator types. FormKeyDown tests the lowest bit of a field's tag to
// stop Delete and Backspace in a locked column, except on a row being inserted.
const QStringList& CamposTravados() {
    static const QStringList campos{QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"),
                                    QStringLiteral("NMPRODUTO"), QStringLiteral("QTITEMORCEVE"),
                                    QStringLiteral("SGUNIDADE"), QStringLiteral("TIDLANCRETIORE")};
    return campos;
}

// The texts keep the line breaks and blanks of the screen's design.
QStringList SqlFilial() {
    // Selects every branch, in code order. The selected names must match the fields of
    // DeclaraFilial.
    return {QStringLiteral("SELECT"),    QStringLiteral("   CDFILIAL, NMFILIAL"),
            QStringLiteral("FROM"),      QStringLiteral("   FILIAL"),
            QStringLiteral("ORDER BY "), QStringLiteral("   CDFILIAL"),
            QStringLiteral(" ")};
}

QStringList SqlVd_Filial() {
    // The code travels as a parameter, not as part of the text. Its name must stay the same as the
    // one Vd_Filial sets, P_CDFILIAL, and the selected columns must match DeclaraVd_Filial.
    return {QStringLiteral("SELECT"),    QStringLiteral("   CDFILIAL, NMFILIAL"),
            QStringLiteral("FROM"),      QStringLiteral("   FILIAL"),
            QStringLiteral("WHERE"),     QStringLiteral("   CDFILIAL = :P_CDFILIAL"),
            QStringLiteral("ORDER BY "), QStringLiteral("   CDFILIAL"),
            QStringLiteral(" ")};
}

// The part before the bar is the key given to Msg, the rest is what the operator reads. The digits
// 1 to 6 and the letters O and E are codes stored in the quote list, so those keys must equal the
// data; the word keys are repeated as literals in the screen's code, such as DT_INV in Vd_Data. A
// text can be reworded here alone, but a renamed key must also change wherever it is asked for.
// Keys need to stay distinct, since they share one catalogue.
QStringList MensagensContMatPrim() {
    return {
        QStringLiteral("Excl|Confirma exclusão?"),
        QStringLiteral("DTINICIAL_INF|Data inicial deve ser informada."),
        QStringLiteral("DTFINAL|Data final deve ser informada."),
        QStringLiteral("DT_INV|Data inicial deve ser menor ou igual a data final."),
        QStringLiteral("FILIAL|Filial deve ser informada."),
        QStringLiteral("FILI_N_CAD|Filial não cadastrada."),
        QStringLiteral("3|Fechado"),
        QStringLiteral("4|Executado Produção"),
        QStringLiteral("6|Executado Totalmente"),
        QStringLiteral("O|Orçamento"),
        QStringLiteral("E|Encomenda"),
        QStringLiteral("Vazio|Vazio"),
        QStringLiteral("Retirada|Retirada"),
        QStringLiteral("Entrada|Entrada"),
        QStringLiteral("Atualizado|Atualizado"),
        QStringLiteral("1|Pendente"),
        QStringLiteral("2|Aprovado"),
        QStringLiteral("5|Executado Materiais"),
        QStringLiteral("Canc_Ent_Sucesso|Cancelamento de entrada realizado com sucesso."),
        QStringLiteral("PROD_N_RETI|Os seguintes produtos não foram retirados porque não possuem quantidade "
                       "suficiente em estoque."),
        QStringLiteral("RETI_SO_EST|A retirada dos seguintes produtos foi feita parcial porque não havia "
                       "quantidade suficiente em estoque."),
        QStringLiteral("RETI_EST_SUCESSO|Retirada de estoque realizada com sucesso."),
        QStringLiteral("Canc_Reti_Sucesso|Cancelamento de retirada realizado com sucesso."),
        QStringLiteral("RETI_COMP|Os seguintes produtos tiveram retirada da composição para completar a "
                       "quantidade:"),
        QStringLiteral("ENT_EST_SUCESSO|Entrada no estoque realizada com sucesso."),
        QStringLiteral("ERRO_ENT|Os produto dos seguintes orçamentos tiveram entradas no estoque no período "
                       "informado:"),
        QStringLiteral("ERRO_SAI|Os produtos dos seguintes orçamentos foram retirados do estoque no período "
                       "informado:"),
        QStringLiteral(
            "ERRO_ZERO_SAI|Os seguintes produtos não serão retirados pois a Quantidade a retirar se "
            "encontra zerada:"),
        QStringLiteral(
            "ERRO_ZERO_ENT|Os seguintes produtos não serão retirados pois a quantidade produzida se "
            "encontra zerada:"),
        QStringLiteral("SEM_ALMOX_ENT|Os seguintes produtos não tiveram entrada no estoque por não possuírem "
                       "almoxarifado cadastrado."),
        QStringLiteral(
            "SEM_ALMOX_RETI|Os seguintes produtos não foram retirados por não possuírem almoxarifado "
            "cadastrado."),
        QStringLiteral("CDTIPORETI|Tipo de retirada deve ser parametrizado na tela Parâmetros do Orçamento."),
        QStringLiteral("N_ORCA_ENT|Não há orçamento com entrada de produtos no estoque."),
        QStringLiteral("N_ORCA_SAI|Não há orçamento com retirada de produtos no estoque."),
        QStringLiteral(
            "N_RETI_EST|Nada foi retirado do estoque: todas as quantidades a retirar estão zeradas."),
        QStringLiteral("Cont_Lanc|Controle de Matéria Prima - Entrada no Estoque"),
        QStringLiteral("Cont_Reti|Controle de Matéria Prima - Retirada no Estoque"),
        QStringLiteral("PROD_INA_RETI|Os seguintes produtos não foram retirados do estoque pois se encontram "
                       "inativos:"),
        QStringLiteral("PROD_INA_ENT|Os seguintes produtos não tiveram entrada no estoque pois se encontram "
                       "inativos:"),
        QStringLiteral(
            "ERRO_ZERO_ENT_E|Os seguintes produtos não serão atualizados pois a quantidade produzida "
            "se encontra zerada:"),
    };
}

}  // namespace Cli_ORE08100
