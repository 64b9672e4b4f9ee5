/*
 * Collects the filter of the material-control report, checks it and feeds the report designer with
 * parameters and data. Printing and previewing run Vd_Geral, save the choice and hand over to the
 * base class; the designer's hook rpddPadraoBeforeGetQueryParams fills the layout's parameters and
 * fetches from the server the data that layout needs. The client selection lives in stCliente,
 * outside the screen, so successive openings share it. Widgets, queries and data sources must
 * exist before ligaEventos wires them, and FormCreate must come after that, since it opens the
 * connection.
 */
#include "TfrmRelControleMateria.h"

#include <data/clientdataset.h>
#include <data/datapacket.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <data/format.h>
#include <host/busy.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/hostui.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/pesquisa.h>
#include <host/screenkit.h>
#include <host/session.h>
#include <report/reportdesigner.h>
#include <widgets/buttonflat.h>
#include <widgets/dateeditplus.h>
#include <widgets/focustracker.h>
#include <widgets/maskedit.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>

using ore::data::ClientDataSet;
using ore::data::DataSource;
using ore::data::Field;
using ore::data::FieldKind;
using ore::host::MensErro;
using ore::host::TADOIBQuery;
using ore::host::TBtnPesquisa;
using ore::report::TReportParams;

namespace {

// The branch and period of the last report the operator printed or previewed, offered again at the
// next opening: one file per operator, beside the saved filter options.
QString lastChoiceFile() {
    // The operator's code becomes a folder name, so each character other than an ASCII letter,
    // digit, underscore or hyphen turns into an underscore: "ana.b/1" gives "ana_b_1".
    QString code = ore::host::Operador();
    code.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    // Without an operator code the path would lack its folder level, so a fixed name takes its
    // place.
    if (code.isEmpty()) code = QStringLiteral("padrao");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("relatorios/%1/ORE08102.ini").arg(code));
}

}  // namespace

namespace Cli_ORE08102 {

TfrmRelControleMateria* frmRelControleMateria = nullptr;
bool boPrimVez = false;
// The priority builds this string before the globals of default priority in the same linked module
// and destroys it after them, so their constructors and destructors can use it.
QString stCliente __attribute__((init_priority(1000)));

// The order of the steps matters. criaConsultas ties the search buttons to widgets that criaLayout
// makes, ligaEventos hooks the queries, the report designer and netCompProd, and FormCreate
// connects, so it has to find BeforeConnect already set.
TfrmRelControleMateria::TfrmRelControleMateria(QWidget* parent) : TfrmDadosGerRel(parent) {
    setObjectName(QStringLiteral("frmRelControleMateria"));
    setWindowTitle(QStringLiteral("Controle de Matéria Prima"));
    lblCodTela->setText(QStringLiteral("ORE08102"));
    lblCodRel->setText(QStringLiteral("ORE081"));
    msgPadrao->Messages = QStringList{
        QStringLiteral(
            "Arq_Rel_Err|O arquivo contendo a definição do relatório de código '%s' não foi encontrado "
            "no diretório '%s'."),
        QStringLiteral("NovoCaption|Título do relatório"),
        QStringLiteral("NovoPrompt|Informe o título do relatório:"),
        QStringLiteral("VD_TRAD|Validando tradução de relatórios"),
        QStringLiteral("FILIAL|Filial deve ser informada."),
        QStringLiteral("FILI_N_CAD|Filial não cadastrada."),
        QStringLiteral("Inf_DeInterOrca|Filtro de orçamento deve ser informado. Operação bloqueada."),
        QStringLiteral("CLIENTE|Cliente"),
        QStringLiteral("CLIE_N_INF|Cliente deve ser informado."),
        QStringLiteral("DTINI_N_INF|Data inicial deve ser informada."),
        QStringLiteral("DTFIM_N_INF|Data final deve ser informada."),
        QStringLiteral("ORCINI_MAIOR|Orçamento inicial deve ser menor ou igual ao orçamento final."),
        QStringLiteral(
            "DTEVEINI_MAIOR|Data do evento inicial deve ser menor ou igual a data do evento final."),
        QStringLiteral("DATA_N_INF|Data inicial deve ser informada."),
        QStringLiteral("DATA_INI|Data inicial deve ser informada."),
        QStringLiteral("DATA_FIN|Data final deve ser informada."),
        QStringLiteral("ORCINI_N_INF|Orçamento inicial deve ser informado."),
        QStringLiteral("ORCFIN_N_INF|Orçamento final deve ser informado."),
    };
    criaLayout();
    criaConsultas();
    criaComposicao();

    netCompProd = new ore::host::TNetConnection(this);
    netCompProd->setObjectName(QStringLiteral("netCompProd"));
    netCompProd->setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    // Only a starting value: netCompProdBeforeConnect replaces the host and sets the port before
    // the connection opens.
    netCompProd->setHost(QStringLiteral("localhost"));
    netCompProd->setThrowException(false);

    ligaEventos();
    FormCreate(this);
}

TfrmRelControleMateria::~TfrmRelControleMateria() {
    // Another screen may have taken over the shared pointer by now, so it is cleared only while it
    // still points here.
    if (frmRelControleMateria == this) frmRelControleMateria = nullptr;
}

void TfrmRelControleMateria::criaLayout() {
    // The window cannot be resized, so the positions below are plain pixels. The menu panel takes
    // what the data group leaves: 412 - 357 = 55 wide, and a wider window means changing both
    // numbers.
    setFixedSize(412, 173);
    grbDadosRel->setGeometry(0, 0, 357, 173);
    panMenu->setGeometry(357, 0, 412 - 357, 173);
    panRelat->setGeometry(4, 138, 349, 31);
    cbbReportNames->setGeometry(4, 4, 341, 23);

    // The group boxes are bold and Qt passes a parent's font on to its children, so the inputs
    // inside them are given this plain font explicitly.
    const QFont normal = ore::host::withBold(font(), false);
    auto grupo = [this](const char* name, const QString& caption, int x, int y, int w, int h) {
        auto* g = new QGroupBox(caption, grbDadosRel);
        g->setObjectName(QString::fromLatin1(name));
        ore::host::setBold(g, true);
        g->setGeometry(x, y, w, h);
        return g;
    };
    auto data = [&normal](QGroupBox* g, const char* name, int x) {
        auto* d = new ore::widgets::TDateEditPlus(g);
        d->setObjectName(QString::fromLatin1(name));
        d->setFont(normal);
        d->setGeometry(x, 18, 74, 21);
        ore::host::setUpRequiredDate(d);
        return d;
    };
    // Ten characters is the width of NRORCAEVENTO, and the width that the exit handlers of both
    // number fields pass to Ajusta.
    auto numero = [&normal](QGroupBox* g, const char* name, int x) {
        auto* e = new ore::widgets::MaskEdit(g);
        e->setObjectName(QString::fromLatin1(name));
        e->setFont(normal);
        e->setMaxLength(10);
        e->setGeometry(x, 18, 74, 21);
        return e;
    };
    const QPixmap lupa = style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(16, 16);
    // Shared by the branch and the client search; what each button searches is set later, in
    // criaConsultas, once the data sources exist.
    auto pesquisa = [&lupa](QWidget* parent, const char* name, int x, int y) {
        auto* b = new TBtnPesquisa(parent);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 21, 21);
        b->setGlyph(lupa, 1);
        b->setHint(QStringLiteral("Pesquisar"));
        return b;
    };

    lblFilial = ore::host::placedLabel(QStringLiteral("Filial"), grbDadosRel, 8, 15, true);
    lblFilial->setObjectName(QStringLiteral("lblFilial"));
    medFilial = new ore::widgets::MaskEdit(grbDadosRel);
    medFilial->setObjectName(QStringLiteral("medFilial"));
    medFilial->setFont(normal);
    // Four positions, matching the width of CDFILIAL and the width that Vd_Filial passes to
    // Ajusta.
    medFilial->setEditMask(QStringLiteral("9999;0; "));
    medFilial->setMaxLength(4);
    medFilial->setGeometry(44, 12, 40, 21);
    ore::host::markRequired(medFilial);
    btnFilial = pesquisa(grbDadosRel, "btnFilial", 86, 12);
    ore::host::searchOnF9(medFilial, btnFilial);
    edtFilial = new QLineEdit(grbDadosRel);
    edtFilial->setObjectName(QStringLiteral("edtFilial"));
    edtFilial->setFont(normal);
    edtFilial->setGeometry(109, 12, 240, 21);
    // Never typed into: the name follows the code, from the lookup in Vd_Filial, the branch
    // search, the session or the saved choice.
    edtFilial->setEnabled(false);
    ore::host::markDisplayOnly(edtFilial);
    lblFilial->setBuddy(medFilial);
    edtFilial->setAccessibleName(QStringLiteral("Nome da filial"));

    grpPeriodo = grupo("grpPeriodo", QStringLiteral("Período"), 8, 38, 200, 47);
    lblPrDe = ore::host::placedLabel(QStringLiteral("de"), grpPeriodo, 8, 21);
    depDePeriodo = data(grpPeriodo, "depDePeriodo", 26);
    lblPrAte = ore::host::placedLabel(QStringLiteral("até"), grpPeriodo, 103, 21);
    depAtePeriodo = data(grpPeriodo, "depAtePeriodo", 124);

    grbNrOrca = grupo("grbNrOrca", QStringLiteral("Nr.  Orçamento"), 8, 88, 200, 47);
    lblNrDe = ore::host::placedLabel(QStringLiteral("de"), grbNrOrca, 8, 21);
    medNrOrcaDe = numero(grbNrOrca, "medNrOrcaDe", 26);
    lblNrAte = ore::host::placedLabel(QStringLiteral("até"), grbNrOrca, 103, 21);
    medNrOrcaAte = numero(grbNrOrca, "medNrOrcaAte", 124);
    // "de" and "até" name the ends of the period and of the interval only beside their group's title.
    const std::pair<QLabel*, QWidget*> pontas[] = {
        {lblPrDe, depDePeriodo}, {lblPrAte, depAtePeriodo}, {lblNrDe, medNrOrcaDe}, {lblNrAte, medNrOrcaAte}};
    for (const auto& [rotuloDaPonta, campo] : pontas) rotuloDaPonta->setBuddy(campo);
    depDePeriodo->setAccessibleName(QStringLiteral("Data inicial"));
    depAtePeriodo->setAccessibleName(QStringLiteral("Data final"));
    medNrOrcaDe->setAccessibleName(QStringLiteral("Orçamento inicial"));
    medNrOrcaAte->setAccessibleName(QStringLiteral("Orçamento final"));

    grbCli = grupo("grbCli", QStringLiteral("Cliente"), 214, 38, 135, 97);
    rbtTCliente = new QRadioButton(QStringLiteral("Todos"), grbCli);
    rbtTCliente->setObjectName(QStringLiteral("rbtTCliente"));
    rbtTCliente->setFont(normal);
    rbtTCliente->move(10, 24);
    rbtLCliente = new QRadioButton(QStringLiteral("Lista"), grbCli);
    rbtLCliente->setObjectName(QStringLiteral("rbtLCliente"));
    rbtLCliente->setFont(normal);
    rbtLCliente->move(10, 56);
    rbtTCliente->setChecked(true);
    sbtCliente = pesquisa(grbCli, "sbtCliente", 80, 54);
    sbtCliente->setAccessibleDescription(QStringLiteral("Pesquisar clientes (F9 em Lista)"));
    // Set by hand, because the toggled signals are not connected yet and checking rbtTCliente
    // above has therefore run no handler.
    sbtCliente->setEnabled(false);

    // Tab order: branch, period, quote numbers, clients, then the layout list.
    QWidget::setTabOrder(medFilial, edtFilial);
    QWidget::setTabOrder(edtFilial, depDePeriodo);
    QWidget::setTabOrder(depDePeriodo, depAtePeriodo);
    QWidget::setTabOrder(depAtePeriodo, medNrOrcaDe);
    QWidget::setTabOrder(medNrOrcaDe, medNrOrcaAte);
    QWidget::setTabOrder(medNrOrcaAte, rbtTCliente);
    QWidget::setTabOrder(rbtTCliente, rbtLCliente);
    QWidget::setTabOrder(rbtLCliente, cbbReportNames);
}

void TfrmRelControleMateria::criaConsultas() {
    // Builds a query owned by the screen. Nothing is opened in this method; the client list is
    // opened on its first use, and the branch lookup each time a code is checked.
    auto consulta = [this](const char* name, const QStringList& sql) {
        auto* q = new TADOIBQuery(QString::fromLatin1(name), this);
        q->SQL = sql;
        return q;
    };
    auto campo = [](TADOIBQuery* q, const char* name, int size, const QString& label) -> Field& {
        Field& f = q->addField(QString::fromLatin1(name), FieldKind::String, size);
        f.setDisplayLabel(label);
        return f;
    };

    // Lists all the branches for the search button, while qryVd_Filial below looks up the one code
    // that was typed.
    qryFilial = consulta("qryFilial",
                         {QStringLiteral("SELECT"), QStringLiteral("   CDFILIAL, NMFILIAL"),
                          QStringLiteral("FROM"), QStringLiteral("   FILIAL"), QStringLiteral("ORDER BY "),
                          QStringLiteral("   CDFILIAL"), QStringLiteral(" ")});
    campo(qryFilial, "CDFILIAL", 4, QStringLiteral("Código"));
    campo(qryFilial, "NMFILIAL", 50, QStringLiteral("Nome"));
    dtsFilial = new DataSource(QStringLiteral("dtsFilial"), this);
    dtsFilial->setDataSet(&qryFilial->Query());

    // P_CDFILIAL gets its value in Vd_Filial just before the query is opened.
    qryVd_Filial = consulta(
        "qryVd_Filial",
        {QStringLiteral("SELECT"), QStringLiteral("   CDFILIAL, NMFILIAL"), QStringLiteral("FROM"),
         QStringLiteral("   FILIAL"), QStringLiteral("WHERE"), QStringLiteral("   CDFILIAL = :P_CDFILIAL"),
         QStringLiteral("ORDER BY "), QStringLiteral("   CDFILIAL"), QStringLiteral(" ")});
    campo(qryVd_Filial, "CDFILIAL", 4, QStringLiteral("Código"));
    campo(qryVd_Filial, "NMFILIAL", 50, QStringLiteral("Nome"));

    qryCliente = consulta(
        "qryCliente", {QStringLiteral("SELECT"), QStringLiteral("   CDCLIENTE , NRINSJURCLIE,"),
                       QStringLiteral("   NMFANTCLIE, NMRAZSOCCLIE, IDTPIJURCLIE"), QStringLiteral("FROM"),
                       QStringLiteral("   CLIENTE"), QStringLiteral("ORDER BY"),
                       QStringLiteral("   NRINSJURCLIE"), QString(), QStringLiteral(" ")});
    // Hidden from the operator but needed: PesquisaLista collects the chosen clients by this
    // field, and nomesDosClientes finds their names by it.
    campo(qryCliente, "CDCLIENTE", 21, QStringLiteral("Código")).setVisible(false);
    Field& nrInscricao = campo(qryCliente, "NRINSJURCLIE", 50, QStringLiteral("Nr. Inscrição"));
    nrInscricao.setDisplayWidth(20);
    // The handler delivers its text through a reference parameter while the field wants it
    // returned, so this lambda sits between the two.
    nrInscricao.setOnGetText([this](Field& f, bool display) {
        QString text;
        qryClienteNRINSJURCLIEGetText(f, text, display);
        return text;
    });
    campo(qryCliente, "NMFANTCLIE", 50, QStringLiteral("Nome Fantasia"));
    campo(qryCliente, "NMRAZSOCCLIE", 50, QStringLiteral("Razão Social"));
    // Hidden as well, but the number's mask is chosen from it, so taking it out of the query would
    // break qryClienteNRINSJURCLIEGetText.
    campo(qryCliente, "IDTPIJURCLIE", 1, QStringLiteral("IDTPIJURCLIE")).setVisible(false);
    dtsCliente_ = new DataSource(QStringLiteral("dtsCliente_"), this);
    dtsCliente_->setDataSet(&qryCliente->Query());

    btnFilial->Associate = medFilial;
    btnFilial->Title = QStringLiteral("Filial");
    btnFilial->DataSource = dtsFilial;
    btnFilial->EmptyError = QStringLiteral("Não há filial cadastrada.");
    // The radio button stands as the associate because clients have no code field on the screen;
    // the chosen codes go into stCliente instead.
    sbtCliente->Associate = rbtLCliente;
    sbtCliente->DataSource = dtsCliente_;
    sbtCliente->EmptyError = QStringLiteral("Não há cliente cadastrado.");
}

namespace {

// One field of a dataset declared from a table. The size matters for texts; numbers and dates give
// 0.
struct Campo {
    const char* nome;
    FieldKind tipo;
    int tamanho;
};

void declara(ClientDataSet& cds, std::initializer_list<Campo> campos) {
    for (const Campo& c : campos) cds.addField(QString::fromLatin1(c.nome), c.tipo, c.tamanho);
}

// An empty date edit gives an invalid date, which travels as null, never as a text.
QVariant dataDe(const ore::widgets::TDateEditPlus* d) {
    // Null tells the server that the date is missing. Both server calls take their dates through
    // this function, so they agree on that.
    const QDateTime dt = d->GetDate();
    return dt.isValid() ? QVariant(dt) : QVariant();
}

}  // namespace

// The fields of the composition data GetCompProd answers, in the order of its columns.
void DeclaraComposicaoProd(ClientDataSet& cds) {
    // VRCONCOMP, IDPRODACABADO and NRSEQPROD are also the sort key that
    // rpddPadraoBeforeGetQueryParams sets, so renaming one of them means changing it there too.
    declara(cds, {
                     {"CDFILIAL", FieldKind::String, 4},      {"CDPRODACAB", FieldKind::String, 10},
                     {"CDPRODUTO", FieldKind::String, 10},    {"CDARVPROD", FieldKind::String, 20},
                     {"NMPRODUTO", FieldKind::String, 50},    {"SGUNIDADE", FieldKind::String, 10},
                     {"DSALMOXARIFE", FieldKind::String, 30}, {"DSLOCALESTOQ", FieldKind::String, 30},
                     {"QTDE", FieldKind::Float, 0},           {"VRCUSTOCOMP", FieldKind::Float, 0},
                     {"VRCONTADOR", FieldKind::Integer, 0},   {"IDPRODACABADO", FieldKind::String, 1},
                     {"NRSEQPROD", FieldKind::String, 4},     {"VRCONCOMP", FieldKind::Integer, 0},
                     {"QTCONVORCEVE", FieldKind::Float, 0},   {"IDTPIJURCLIE", FieldKind::String, 1},
                     {"NMFANTCLIE", FieldKind::String, 50},   {"NMRAZSOCCLIE", FieldKind::String, 50},
                     {"NRINSJURCLIE", FieldKind::String, 20}, {"IDTPORCAEVEN", FieldKind::Fixed, 1},
                     {"HORAEVENTO", FieldKind::String, 5},    {"DTEVENTO", FieldKind::DateTime, 0},
                     {"NRORCAEVENTO", FieldKind::String, 10}, {"NMFILIAL", FieldKind::String, 30},
                     {"DTEVENFIN", FieldKind::DateTime, 0},   {"DTEVENINI", FieldKind::DateTime, 0},
                     {"NRORCAFIN", FieldKind::String, 10},    {"NRORCAINI", FieldKind::String, 10},
                 });
}

// Prepares the three datasets that layouts can print from, each behind a data source registered
// with the designer. GetCompProd fills the first and GetRelOrca the second; the third is worked
// out here from the second.
void TfrmRelControleMateria::criaComposicao() {
    cdsComposicaoProd = new ClientDataSet(QStringLiteral("cdsComposicaoProd"), this);
    DeclaraComposicaoProd(*cdsComposicaoProd);
    dtsComposicaoProd = new DataSource(QStringLiteral("dtsComposicaoProd"), this);
    dtsComposicaoProd->setDataSet(cdsComposicaoProd);
    rpddPadrao->addDataSource(dtsComposicaoProd);

    // The fields of GetRelOrca's answer, declared beforehand, so that the layouts are checked against them.
    cdsOrcamentosRel = new ClientDataSet(QStringLiteral("cdsOrcamentosRel"), this);
    declara(*cdsOrcamentosRel, {
                                   {"CDFILIAL", FieldKind::String, 4},
                                   {"NMFILIAL", FieldKind::String, 30},
                                   {"NRORCAEVENTO", FieldKind::String, 10},
                                   {"DTEVENTO", FieldKind::DateTime, 0},
                                   {"HORAEVENTO", FieldKind::String, 5},
                                   {"IDTPORCAEVEN", FieldKind::Fixed, 1},
                                   {"IDSITUORCEVE", FieldKind::String, 1},
                                   {"QTCONVORCEVE", FieldKind::Integer, 0},
                                   {"CDCLIENTE", FieldKind::String, 21},
                                   {"NMFANTCLIE", FieldKind::String, 50},
                                   {"NMRAZSOCCLIE", FieldKind::String, 50},
                                   {"IDTPIJURCLIE", FieldKind::String, 1},
                                   {"NRINSJURCLIE", FieldKind::String, 20},
                               });
    dtsOrcamentosRel = new DataSource(QStringLiteral("dtsOrcamentosRel"), this);
    dtsOrcamentosRel->setDataSet(cdsOrcamentosRel);
    cdsClientesRel = new ClientDataSet(QStringLiteral("cdsClientesRel"), this);
    // The first entry spells out std::pair so that the compiler can deduce the list's type; the
    // plain braces after it follow that type.
    for (const auto& [nome, tamanho] : {std::pair{"CDCLIENTE", 21},
                                        {"IDTPIJURCLIE", 1},
                                        {"NRINSJURCLIE", 20},
                                        {"NMFANTCLIE", 50},
                                        {"NMRAZSOCCLIE", 50}})
        cdsClientesRel->addField(QString::fromLatin1(nome), FieldKind::String, tamanho);
    cdsClientesRel->addField(QStringLiteral("QTORCAMENTOS"), FieldKind::Integer);
    // Opened here because carregaOrcamentos appends its rows one by one, whereas the other two
    // datasets receive a whole packet through setData.
    cdsClientesRel->createDataSet();
    dtsClientesRel = new DataSource(QStringLiteral("dtsClientesRel"), this);
    dtsClientesRel->setDataSet(cdsClientesRel);
    for (DataSource* s : {dtsOrcamentosRel, dtsClientesRel}) rpddPadrao->addDataSource(s);
}

// The period's quotes from the server, and their clients with how many quotes each, by trade name.
void TfrmRelControleMateria::carregaOrcamentos(const QString& todosClientes, const QString& todosOrcamentos) {
    // Held until the method returns, so it covers the grouping of the clients as well as the
    // server call.
    ore::host::OperationScope operacao;
    const QVariant resposta = ore::host::CheckResultServ(
        netCompProd->appServer().GetRelOrca(stCliente, medNrOrcaDe->text(), medNrOrcaAte->text(),
                                            dataDe(depDePeriodo), dataDe(depAtePeriodo), todosClientes,
                                            todosOrcamentos, medFilial->text()),
        true, 0);
    // Checked before the dataset is touched, because value() would turn an answer of another type
    // into an empty packet and the report would look as if there were no quotes.
    if (!resposta.canConvert<ore::data::DataPacket>())
        MensErro(QStringLiteral("Resposta inesperada do servidor de aplicação."), true);
    cdsOrcamentosRel->setData(resposta.value<ore::data::DataPacket>());

    // One client as it will be printed: its texts, in the order of the campos list below, and the
    // number of its quotes.
    struct Cliente {
        QStringList campos;
        int orcamentos = 0;
    };
    QMap<QString, Cliente> porNome;  // trade name, then code: the layout's order
    // The order is relied on: position 0, the code, and position 3, the trade name, make the
    // grouping key below.
    const QStringList campos{QStringLiteral("CDCLIENTE"), QStringLiteral("IDTPIJURCLIE"),
                             QStringLiteral("NRINSJURCLIE"), QStringLiteral("NMFANTCLIE"),
                             QStringLiteral("NMRAZSOCCLIE")};
    QList<int> colunas;
    // The column numbers are looked up once, so the loop over the rows does not search each field
    // by name again.
    for (const QString& c : campos) colunas << cdsOrcamentosRel->fieldByName(c).index();
    for (int r = 0; r < cdsOrcamentosRel->recordCount(); ++r) {
        QStringList valores;
        for (const int c : colunas) valores << cdsOrcamentosRel->valueAt(r, c).toString();
        // QMap hands its entries out in key order, which gives the sorting. The name "Bar" with
        // code 7 gives BAR, the separator, 7. The separator ranks below a space, so BAR comes
        // before BAR SUL, and the code keeps two clients with the same name apart.
        Cliente& cliente = porNome[valores.at(3).toUpper() + u'\x1f' + valores.at(0)];
        // Written again for each quote of the client, so the last row's texts stay. A client with
        // three quotes ends as one entry with orcamentos at 3.
        cliente.campos = valores;
        ++cliente.orcamentos;
    }
    // Removes the clients of the previous report and keeps the fields, or each run would add to
    // the last.
    cdsClientesRel->emptyDataSet();
    for (const Cliente& c : std::as_const(porNome)) {
        cdsClientesRel->append();
        for (int i = 0; i < campos.size(); ++i)
            cdsClientesRel->fieldByName(campos.at(i)).setAsString(c.campos.at(i));
        cdsClientesRel->fieldByName(QStringLiteral("QTORCAMENTOS")).setAsInteger(c.orcamentos);
        cdsClientesRel->post();
    }
    // Makes the appended rows part of the data proper, so they do not remain as pending inserts.
    cdsClientesRel->mergeChangeLog();
}

void TfrmRelControleMateria::ligaEventos() {
    using ore::widgets::FocusTracker;
    // The exit handlers normalise or check one field at a time. Vd_Geral looks at the filter as a
    // whole later, because a field that was never entered has no exit.
    FocusTracker::onExit(medFilial, [this] { medFilialExit(medFilial); });
    FocusTracker::onExit(depDePeriodo, [this] { depDePeriodoExit(depDePeriodo); });
    FocusTracker::onExit(depAtePeriodo, [this] { depAtePeriodoExit(depAtePeriodo); });
    FocusTracker::onExit(medNrOrcaDe, [this] { medNrOrcaDeExit(medNrOrcaDe); });
    FocusTracker::onExit(medNrOrcaAte, [this] { medNrOrcaAteExit(medNrOrcaAte); });
    // Every change of the text, typed or set by the program, counts.
    connect(medNrOrcaDe, &QLineEdit::textChanged, this,
            [this] { ore::host::guard([this] { medNrOrcaDeChange(medNrOrcaDe); }); });

    // A radio button checked by the program runs its click handler, as one checked by a click.
    connect(rbtTCliente, &QRadioButton::toggled, this, [this](bool checked) {
        // toggled also fires for the button that loses its mark, so without this test each change
        // would run both handlers.
        if (checked) ore::host::guard([this] { rbtTClienteClick(rbtTCliente); });
    });
    connect(rbtLCliente, &QRadioButton::toggled, this, [this](bool checked) {
        if (checked) ore::host::guard([this] { rbtLClienteClick(rbtLCliente); });
    });
    // A radio button has no key handler to assign, so F9 is caught in eventFilter.
    rbtLCliente->installEventFilter(this);

    // The two search buttons work differently: the branch button runs its own search and reports
    // back afterwards, while the client button hands the click to sbtClienteClick, which searches
    // for a list.
    btnFilial->OnAfterPesq = [this](QObject* s) { btnFilialAfterPesq(s); };
    sbtCliente->OnClick = [this](QObject* s) { sbtClienteClick(s); };
    // Has to be in place before FormCreate, which opens the connection as its last step.
    netCompProd->BeforeConnect = [this](ore::host::TNetConnection& s) { netCompProdBeforeConnect(s); };
    // Both arguments are references, so what the handler writes into the parameters reaches the
    // designer.
    rpddPadrao->BeforeGetQueryParams = [this](TReportParams& p, bool& h) {
        rpddPadraoBeforeGetQueryParams(p, h);
    };

    // The user's own layouts are edited, renamed and deleted from the layout list.
    cbbReportNames->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(cbbReportNames, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menuDosModelos(at); });
    // After a layout is edited, renamed or deleted the names are read again, with the entry to
    // select given by the signal.
    connect(rpddPadrao, &ore::report::TReportDesignerDialog::layoutsChanged, this,
            [this](int selecao) { loadReportNames(selecao); });
}

void TfrmRelControleMateria::menuDosModelos(const QPoint& at) {
    // The menu acts on the layout selected in the box. The index is -1 when none is, and then all
    // three entries are disabled.
    const int i = cbbReportNames->currentIndex();
    QMenu menu(this);
    menu.addAction(QStringLiteral("Editar modelo..."), this,
                   [this] { ore::host::guard([this] { mnuEditarModeloClick(this); }); })
        ->setEnabled(i >= 0);
    // The index is tested first, so isShipped is not asked about -1. Layouts that come with the
    // program can be edited but not renamed or deleted.
    const bool doUsuario = i >= 0 && !rpddPadrao->isShipped(i);
    menu.addAction(QStringLiteral("Renomear modelo..."), this,
                   [this] { ore::host::guard([this] { mnuRenomearModeloClick(this); }); })
        ->setEnabled(doUsuario);
    menu.addAction(QStringLiteral("Excluir modelo"), this,
                   [this] { ore::host::guard([this] { mnuExcluirModeloClick(this); }); })
        ->setEnabled(doUsuario);
    // The click position is relative to the box, while exec wants screen coordinates. exec returns
    // only when the menu closes, which is why the menu can live on the stack.
    menu.exec(cbbReportNames->mapToGlobal(at));
}

void TfrmRelControleMateria::mnuEditarModeloClick(QObject* Sender) {
    // The editor lays the pages out over the data of the filter, which must hold first.
    Vd_Geral();
    rpddPadrao->Edit(cbbReportNames->currentIndex());
}

void TfrmRelControleMateria::mnuRenomearModeloClick(QObject* Sender) {
    rpddPadrao->Rename(cbbReportNames->currentIndex());
}

void TfrmRelControleMateria::mnuExcluirModeloClick(QObject* Sender) {
    rpddPadrao->Delete(cbbReportNames->currentIndex());
}

bool TfrmRelControleMateria::eventFilter(QObject* watched, QEvent* event) {
    if (watched == rbtLCliente && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The key travels by reference so that a handler can set it to 0 to consume it.
        // rbtLClienteKeyDown leaves it unchanged, so after the search F9 still goes on to the base
        // class.
        int key = ke->key();
        ore::host::guard([&] { rbtLClienteKeyDown(watched, key, ke->modifiers()); });
        if (key == 0) return true;
    }
    return TfrmDadosGerRel::eventFilter(watched, event);
}

// --- Lifecycle -----------------------------------------------------------------------------------

void TfrmRelControleMateria::FormCreate(QObject* Sender) {
    TfrmDadosGerRel::FormCreate(Sender);
    // Arms FormActivate to fill in the branch and the period once for this screen.
    boPrimVez = true;
    medFilial->setText(QString());
    medNrOrcaDe->setText(QString());
    medNrOrcaAte->setText(QString());
    // The address is taken at this moment, through netCompProdBeforeConnect.
    netCompProd->setConnected(true);
}

void TfrmRelControleMateria::FormActivate(QObject* Sender) {
    TfrmDadosGerRel::FormActivate(Sender);
    // A window is activated each time it gets the focus back, for instance after a message.
    // Without this return the operator's entries would be overwritten by the saved ones.
    if (!boPrimVez) return;
    // The session's branch goes in first; the saved one may replace it below.
    medFilial->setText(ore::host::FiliProc());
    edtFilial->setText(ore::host::NomeFiliProc());
    // When ModuFili holds, the operator cannot leave the session's branch: the field, its label
    // and its search are locked, and the saved branch is ignored further down.
    lblFilial->setEnabled(!ore::host::ModuFili());
    medFilial->setEnabled(!ore::host::ModuFili());
    btnFilial->setEnabled(!ore::host::ModuFili());
    // If there is no file yet, contains answers false for each key and the session's branch and
    // the default dates stand.
    const QSettings last(lastChoiceFile(), QSettings::IniFormat);
    if (!ore::host::ModuFili() && last.contains(QStringLiteral("filial"))) {
        medFilial->setText(last.value(QStringLiteral("filial")).toString());
        edtFilial->setText(last.value(QStringLiteral("nomeFilial")).toString());
    }
    // The period is restored only as a pair, so a saved start is not combined with some other end.
    if (last.contains(QStringLiteral("de")) && last.contains(QStringLiteral("ate"))) {
        depDePeriodo->setDate(QDate::fromString(last.value(QStringLiteral("de")).toString(), Qt::ISODate));
        depAtePeriodo->setDate(QDate::fromString(last.value(QStringLiteral("ate")).toString(), Qt::ISODate));
    }
    // Cleared last, so that if a step above throws, the next activation fills the screen again.
    boPrimVez = false;
}

void TfrmRelControleMateria::rememberChoice() {
    // Called after Vd_Geral, so only a filter that passed the checks is saved. The quote numbers
    // and the clients are left out. QSettings writes its values to the file when it is destroyed
    // at the end of this method.
    QSettings last(lastChoiceFile(), QSettings::IniFormat);
    last.setValue(QStringLiteral("filial"), medFilial->text());
    last.setValue(QStringLiteral("nomeFilial"), edtFilial->text());
    // Stored as ISO text, the same format that FormActivate reads back, so the file does not
    // depend on the regional settings.
    last.setValue(QStringLiteral("de"), depDePeriodo->GetDate().date().toString(Qt::ISODate));
    last.setValue(QStringLiteral("ate"), depAtePeriodo->GetDate().date().toString(Qt::ISODate));
}

void TfrmRelControleMateria::FormClose(QObject* Sender) {
    TfrmDadosGerRel::FormClose(Sender);
    netCompProd->setConnected(false);
}

void TfrmRelControleMateria::netCompProdBeforeConnect(ore::host::TNetConnection& Sender) {
    Sender.setHost(ore::host::WebURL());
    Sender.setPort(ore::host::WebPort());
}

// --- Branch --------------------------------------------------------------------------------------

void TfrmRelControleMateria::medFilialExit(QObject* Sender) {
    Vd_Filial();
}

void TfrmRelControleMateria::Vd_Filial() {
    // Checks the typed branch in steps: not empty, adjusted to width, found in the table. The
    // wrapper takes medFilial so that a failure in any step leads back to that field.
    ore::host::focusOnFailure(medFilial, [this] {
        if (ore::host::EmptyString(medFilial->text()))
            MensErro(msgPadrao->Msg(QStringLiteral("FILIAL")), true);
        // Adjusted before the lookup, because the query compares the code with a plain equals
        // sign.
        medFilial->setText(ore::host::Ajusta(medFilial->text(), 4));
        // An open query would keep the rows of the previous code; closing it first makes Open run
        // again with the new parameter.
        qryVd_Filial->Close();
        qryVd_Filial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(medFilial->text());
        qryVd_Filial->Open();
        if (qryVd_Filial->IsEmpty())
            ore::host::refuse(medFilial, msgPadrao->Msg(QStringLiteral("FILI_N_CAD")));
        ClientDataSet& row = qryVd_Filial->Query();
        // Both fields are taken from the row found, so the screen shows the code just as the table
        // stores it.
        edtFilial->setText(row.fieldByName(QStringLiteral("NMFILIAL")).asString());
        medFilial->setText(row.fieldByName(QStringLiteral("CDFILIAL")).asString());
    });
}

void TfrmRelControleMateria::btnFilialAfterPesq(QObject* Sender) {
    // The search leaves the query on the chosen row. Code and name come from that same row, so no
    // second lookup is needed.
    ClientDataSet& row = qryFilial->Query();
    edtFilial->setText(row.fieldByName(QStringLiteral("NMFILIAL")).asString());
    medFilial->setText(row.fieldByName(QStringLiteral("CDFILIAL")).asString());
}

// --- Period and quote numbers --------------------------------------------------------------------

void TfrmRelControleMateria::depDePeriodoExit(QObject* Sender) {
    depDePeriodo->CheckValidDate();
}

void TfrmRelControleMateria::depAtePeriodoExit(QObject* Sender) {
    depAtePeriodo->CheckValidDate();
}

void TfrmRelControleMateria::medNrOrcaDeChange(QObject* Sender) {
    // A new first number makes the old last one meaningless. It is cleared here and filled again
    // when the first field is left.
    medNrOrcaAte->setText(QString());
}

void TfrmRelControleMateria::medNrOrcaDeExit(QObject* Sender) {
    // This assignment may change the text and so run medNrOrcaDeChange, which clears the last
    // number. The copy therefore has to come second; the other way round it could be wiped at
    // once.
    medNrOrcaDe->setText(ore::host::Ajusta(medNrOrcaDe->text(), 10));
    // Leaving the first field proposes a single quote: first and last are equal until the operator
    // types another last number. The copy is made on every exit, so a wider interval is typed
    // after the first field is left.
    medNrOrcaAte->setText(medNrOrcaDe->text());
}

void TfrmRelControleMateria::medNrOrcaAteExit(QObject* Sender) {
    medNrOrcaAte->setText(ore::host::Ajusta(medNrOrcaAte->text(), 10));
}

// --- Clients -------------------------------------------------------------------------------------

void TfrmRelControleMateria::rbtTClienteClick(QObject* Sender) {
    // stCliente is kept, so going back to the list brings back the clients chosen before.
    if (rbtTCliente->isChecked()) sbtCliente->setEnabled(false);
}

void TfrmRelControleMateria::rbtLClienteClick(QObject* Sender) {
    sbtCliente->setEnabled(!rbtTCliente->isChecked());
}

void TfrmRelControleMateria::rbtLClienteKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    if (Key == Qt::Key_F9) sbtClienteClick(Sender);
}

void TfrmRelControleMateria::sbtClienteClick(QObject* Sender) {
    // Opened on demand, because reading the whole client table is needed only for a search or for
    // the names in the heading.
    qryCliente->Open();
    if (qryCliente->IsEmpty()) {
        // The catalogue has no text of its own for an empty client table: the search button's is shown.
        const QString texto = msgPadrao->contains(QStringLiteral("CLIE"))
                                  ? msgPadrao->Msg(QStringLiteral("CLIE"))
                                  : sbtCliente->EmptyError;
        ore::host::focusOnFailure(rbtLCliente, [&] { MensErro(texto, true); });
    }
    const QString titulo = msgPadrao->Msg(QStringLiteral("CLIENTE"));
    // stCliente is handed over to be written, so the selection is in place as soon as the search
    // returns.
    ore::host::PesquisaLista(*dtsCliente_, QStringLiteral("CDCLIENTE"), titulo, false, stCliente);
}

void TfrmRelControleMateria::qryClienteNRINSJURCLIEGetText(Field& Sender, QString& Text, bool DisplayText) {
    // The type is read from the same row as the number, so each client gets the mask of its own
    // kind. DisplayText is not consulted: the masked text is given in both cases.
    const QString tipo = Sender.dataSet().fieldByName(QStringLiteral("IDTPIJURCLIE")).asString();
    Text = ore::data::formatMaskText(ore::host::PictPess(tipo), Sender.asString());
}

// --- Validation ----------------------------------------------------------------------------------

void TfrmRelControleMateria::Vd_Geral() {
    // The callers of Vd_Geral test no result, so a refusal can only stop them by throwing. Whoever
    // adds a check should go through this helper, which also names the field to return to.
    auto erro = [this](QWidget* foco, const char* chave) {
        ore::host::refuse(foco, msgPadrao->Msg(QString::fromLatin1(chave)));
    };
    // First because it also brings edtFilial up to date, which the heading prints and
    // rememberChoice saves.
    Vd_Filial();
    // Presence is tested before validity, and validity before the comparison, so the operator is
    // told the first thing that is actually missing.
    if (ore::host::EmptyString(depDePeriodo->text())) erro(depDePeriodo, "DTINI_N_INF");
    if (ore::host::EmptyString(depAtePeriodo->text())) erro(depAtePeriodo, "DTFIM_N_INF");
    depDePeriodo->CheckValidDate();
    depAtePeriodo->CheckValidDate();
    // Only the days are compared, not the times, so a period that starts and ends on the same day
    // passes.
    if (depAtePeriodo->GetDate().date() < depDePeriodo->GetDate().date())
        erro(depDePeriodo, "DTEVEINI_MAIOR");
    // Both numbers empty is a valid choice and means all quotes; an interval without its start is
    // refused.
    if (ore::host::EmptyString(medNrOrcaDe->text()) && !ore::host::EmptyString(medNrOrcaAte->text()))
        erro(medNrOrcaDe, "ORCINI_N_INF");
    if (!ore::host::EmptyString(medNrOrcaDe->text()) && ore::host::EmptyString(medNrOrcaAte->text())) {
        // Leaving the first number copies it into the last, so the last is looked at again.
        medNrOrcaAte->setFocus();
        // Moving the focus fills the last number only if the first field had the focus, since no
        // exit runs otherwise. With 120 in the first, focused field, both ends become 120 and the
        // check passes.
        if (ore::host::EmptyString(medNrOrcaAte->text())) erro(medNrOrcaAte, "ORCFIN_N_INF");
    }
    // The numbers are compared as texts, where "9" ranks above "10". The test therefore relies on
    // both having gone through Ajusta with the same width on exit. Two empty fields are equal and
    // pass.
    if (medNrOrcaDe->text() > medNrOrcaAte->text()) erro(medNrOrcaDe, "ORCINI_MAIOR");
    // Only the list option needs a selection; with all clients an empty stCliente is fine.
    if (rbtLCliente->isChecked() && ore::host::EmptyString(stCliente)) erro(rbtLCliente, "CLIE_N_INF");
}

// --- Commands ------------------------------------------------------------------------------------

void TfrmRelControleMateria::sbtPrintClick(QObject* Sender) {
    // Checked and saved before the base class prints, so a refused filter is neither printed nor
    // remembered.
    Vd_Geral();
    rememberChoice();
    TfrmDadosGerRel::sbtPrintClick(Sender);
}

void TfrmRelControleMateria::sbtPreviewClick(QObject* Sender) {
    Vd_Geral();
    rememberChoice();
    TfrmDadosGerRel::sbtPreviewClick(Sender);
}

void TfrmRelControleMateria::sbtSalvarComoClick(QObject* Sender) {
    TfrmDadosGerRel::sbtSalvarComoClick(Sender);
    Vd_Geral();
}

// --- Report data ---------------------------------------------------------------------------------

void TfrmRelControleMateria::rpddPadraoBeforeGetQueryParams(TReportParams& Params, bool& Handled) {
    // Runs in three stages: it fills the parameters, adds the heading, and then loads the data the
    // layout prints. Layouts differ in the parameters they declare, so each one is asked for with
    // ExistParam before it is set.
    QString todosClientes;
    QString todosOrcamentos;

    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_TCDCLIENTE"))) {
        if (rbtTCliente->isChecked()) {
            Params.ParamByName(QStringLiteral("P_TCDCLIENTE")).setAsString(QStringLiteral("T"));
            Params.ParamByName(QStringLiteral("P_CDCLIENTE")).setAsString(stCliente);
            todosClientes = QStringLiteral("T");
        } else {
            Params.ParamByName(QStringLiteral("P_CDCLIENTE")).setAsString(stCliente);
            Params.ParamByName(QStringLiteral("P_TCDCLIENTE")).setAsString(QString(""));
        }
    }

    // True when both ends are empty, which stands for all quotes. It decides the interval
    // parameters below as well as the wording of the heading.
    const bool semIntervalo =
        ore::host::EmptyString(medNrOrcaDe->text()) && ore::host::EmptyString(medNrOrcaAte->text());
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_TNRORCA"))) {
        Params.ParamByName(QStringLiteral("P_TNRORCA"))
            .setAsString(semIntervalo ? QStringLiteral("T") : QString(""));
        // The same flag again for the server calls, set only when the layout declares P_TNRORCA.
        if (semIntervalo) todosOrcamentos = QStringLiteral("T");
    }
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_NRORCADE")))
        Params.ParamByName(QStringLiteral("P_NRORCADE"))
            .setAsString(semIntervalo ? QString("") : medNrOrcaDe->text());
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_NRORCAATE")))
        Params.ParamByName(QStringLiteral("P_NRORCAATE"))
            .setAsString(semIntervalo ? QString("") : medNrOrcaAte->text());

    if (ore::host::EmptyString(depDePeriodo->text()) && ore::host::EmptyString(depAtePeriodo->text())) {
        ore::host::refuse(depDePeriodo, msgPadrao->Msg(QStringLiteral("DATA_INI")));
    } else if (ore::host::EmptyString(depAtePeriodo->text())) {
        ore::host::refuse(depAtePeriodo, msgPadrao->Msg(QStringLiteral("DATA_FIN")));
    } else {
        if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DTEVENDE")))
            Params.ParamByName(QStringLiteral("P_DTEVENDE")).setValue(depDePeriodo->GetDate());
        if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DTEVENATE")))
            Params.ParamByName(QStringLiteral("P_DTEVENATE")).setValue(depAtePeriodo->GetDate());
    }

    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_CDFILIAL")))
        Params.ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(medFilial->text());
    preencheCabecalho(Params, semIntervalo);

    // The name of the layout's data source tells whether the quotes or their clients are printed.
    // Both come from the one call in carregaOrcamentos, and layouts with other sources skip it.
    const QString fonte = rpddPadrao->runningSource();
    if (fonte.compare(QStringLiteral("dtsOrcamentosRel"), Qt::CaseInsensitive) == 0 ||
        fonte.compare(QStringLiteral("dtsClientesRel"), Qt::CaseInsensitive) == 0)
        carregaOrcamentos(todosClientes, todosOrcamentos);

    // The choice goes by the place in the list: entries 0 and 1 do without the composition data,
    // entry 2 and those after it fetch it. Inserting or moving a layout near the top changes which
    // ones load it.
    if (cbbReportNames->currentIndex() >= 2) {
        // No busy animation here, but what the user does while the call runs is not run afterwards.
        ore::host::OperationScope operacao;
        // Copied into variants that the call can write to. The client list is read back below, so
        // the server's version of it replaces stCliente; the two flags are not read back.
        QVariant cliente = stCliente;
        QVariant flagClientes = todosClientes;
        QVariant flagOrcamentos = todosOrcamentos;
        const QVariant resposta = ore::host::CheckResultServ(
            netCompProd->appServer().GetCompProd(cliente, medNrOrcaDe->text(), medNrOrcaAte->text(),
                                                 dataDe(depDePeriodo), dataDe(depAtePeriodo), flagClientes,
                                                 flagOrcamentos, medFilial->text()),
            true, 0);
        stCliente = cliente.toString();
        if (!resposta.canConvert<ore::data::DataPacket>())
            MensErro(QStringLiteral("Resposta inesperada do servidor de aplicação."), true);
        cdsComposicaoProd->setData(resposta.value<ore::data::DataPacket>());
        // Groups the rows the way the layouts run through them, whatever order the server sent.
        // Rows 2/A/0001, 1/B/0002 and 1/A/0003 come out as third, second, first. NRSEQPROD is a
        // text, so it sorts by characters.
        cdsComposicaoProd->setIndexFieldNames(QStringLiteral("VRCONCOMP;IDPRODACABADO;NRSEQPROD"));
    }
}

// The heading of a page tells which filter made it, so two reports of different filters cannot be
// taken for one another: the branch's name, the quote interval and the clients by name.
void TfrmRelControleMateria::preencheCabecalho(TReportParams& Params, bool semIntervalo) {
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_NMFILIAL")))
        Params.ParamByName(QStringLiteral("P_NMFILIAL")).setAsString(edtFilial->text().trimmed());
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DSORCAMENTOS"))) {
        QString texto = QStringLiteral("todos");
        if (!semIntervalo)
            texto = medNrOrcaDe->text() == medNrOrcaAte->text()
                        ? medNrOrcaDe->text()
                        : QStringLiteral("de %1 a %2").arg(medNrOrcaDe->text(), medNrOrcaAte->text());
        Params.ParamByName(QStringLiteral("P_DSORCAMENTOS")).setAsString(texto);
    }
    if (rpddPadrao->ExistParam(Params, QStringLiteral("P_DSCLIENTES")))
        Params.ParamByName(QStringLiteral("P_DSCLIENTES"))
            .setAsString(rbtTCliente->isChecked() ? QStringLiteral("todos") : nomesDosClientes());
}

QString TfrmRelControleMateria::nomesDosClientes() {
    // Limits the heading's length: with 11 clients chosen, eight names are printed, followed by "e
    // mais 3".
    constexpr int kNomes = 8;
    QStringList codigos;
    // The codes are separated by commas. Blanks around them are removed, as they are from the
    // table's codes below, or the comparison would fail.
    for (const QString& c : stCliente.split(QLatin1Char(','), Qt::SkipEmptyParts)) codigos << c.trimmed();
    // A search may have opened the query already, and it is then used as it is.
    if (!qryCliente->Active()) qryCliente->Open();
    ClientDataSet& q = qryCliente->Query();
    const int codigo = q.fieldByName(QStringLiteral("CDCLIENTE")).index();
    const int fantasia = q.fieldByName(QStringLiteral("NMFANTCLIE")).index();
    const int razao = q.fieldByName(QStringLiteral("NMRAZSOCCLIE")).index();
    // The table is in the order of its own query, while the heading keeps the order of the
    // selection, so the names are first collected by code and then picked in the order of codigos.
    QHash<QString, QString> nomes;
    for (int r = 0; r < q.recordCount(); ++r) {
        const QString c = q.valueAt(r, codigo).toString().trimmed();
        if (!codigos.contains(c)) continue;
        const QString nome = q.valueAt(r, fantasia).toString().trimmed();
        // A client without a trade name is shown by its company name.
        nomes.insert(c, nome.isEmpty() ? q.valueAt(r, razao).toString().trimmed() : nome);
    }
    QStringList lista;
    // A code that is not in the table stands for itself, so a selected client does not vanish from
    // the heading.
    for (const QString& c : codigos) lista << nomes.value(c, c);
    if (lista.size() <= kNomes) return lista.join(QStringLiteral(", "));
    return QStringLiteral("%1 e mais %2")
        .arg(QStringList(lista.mid(0, kNomes)).join(QStringLiteral(", ")))
        .arg(lista.size() - kNomes);
}

// --- Unit entry ----------------------------------------------------------------------------------

void CriaRelControleMateria() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt keeps override cursors on a stack, so each one set must be taken off once. The local
    // structs do that on every way out, exceptions included, and in reverse order: first the
    // arrow, then the wait cursor.
    struct Restaura {
        ~Restaura() { QApplication::restoreOverrideCursor(); }
    } restaura;
    // QPointer becomes null if the screen is deleted while it runs, and the test after runModal
    // depends on that.
    QPointer<TfrmRelControleMateria> tela = new TfrmRelControleMateria(ore::host::dialogOwner());
    frmRelControleMateria = tela;
    // The person works in the screen with the normal pointer; the busy one comes back when it closes.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    struct Volta {
        ~Volta() { QApplication::restoreOverrideCursor(); }
    } volta;
    ore::host::hostUi().runModal(*tela);
    // A screen that came back without having been closed is closed now, as a closing would.
    if (tela && !tela->isVisible()) tela->done(QDialog::Rejected);
}

void Initialization() {
    frmRelControleMateria = nullptr;
    boPrimVez = false;
    stCliente.clear();
}

void Finalization() {
    // Deleting null does nothing, so no test is needed when no screen is left. The destructor
    // reads the shared pointer, which is why it is reset only afterwards.
    delete frmRelControleMateria;
    frmRelControleMateria = nullptr;
    stCliente = QString();
}

}  // namespace Cli_ORE08102
