/*
 * Shows which raw materials a branch must buy for the quotes of a period, and below them the
 * events that use the selected one. One server call brings both lists: the materials go into
 * cdsNecCompra, the events of all of them stay in m_eventos. Moving through the upper grid filters
 * m_eventos into cdsEventos, with no further call. setPedido has to come before a reading, because
 * sbtVerificarClick takes its arguments from the stored request, and ticking the check box repeats
 * that reading.
 */
#include "TfrmNecCompra.h"

#include <contracts/rdmContMatPrim.h>
#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <host/busy.h>
#include <host/consist.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/scoped.h>
#include <host/session.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/datatablemodel.h>
#include <widgets/pagecontrol.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace Cli_ORE08103 {

using ore::data::ClientDataSet;
using ore::data::DataPacket;
using ore::data::DataSource;
using ore::data::Field;
using ore::data::FieldKind;
using ore::widgets::DataGrid;
using ore::widgets::GridColumn;

namespace {

const QString kQtde = QStringLiteral("#,##0.000");

Field& texto(ClientDataSet& cds, const char* name, int size, const QString& label, bool visible = true) {
    Field& f = cds.addField(QString::fromLatin1(name), FieldKind::String, size);
    f.setDisplayLabel(label);
    f.setVisible(visible);
    return f;
}

Field& quantidade(ClientDataSet& cds, const char* name, const QString& label) {
    Field& f = cds.addField(QString::fromLatin1(name), FieldKind::Float);
    f.setDisplayLabel(label);
    f.setDisplayFormat(kQtde);
    return f;
}

Field& momento(ClientDataSet& cds, const char* name, const QString& label) {
    Field& f = cds.addField(QString::fromLatin1(name), FieldKind::DateTime);
    f.setDisplayLabel(label);
    f.setDisplayFormat(QStringLiteral("dd/MM/yyyy hh:mm"));
    return f;
}

void declaraNecCompra(ClientDataSet& cds) {
    texto(cds, "CDPRODUTO", 10, QStringLiteral("Código"));
    texto(cds, "CDARVPROD", 20, QStringLiteral("Árvore"), false);
    texto(cds, "NMPRODUTO", 50, QStringLiteral("Matéria-prima")).setDisplayWidth(30);
    texto(cds, "SGUNIDADE", 10, QStringLiteral("UN."));
    cds.addField(QStringLiteral("IDATIVO"), FieldKind::Fixed, 1).setVisible(false);
    quantidade(cds, "QTCOMPRAR", QStringLiteral("A comprar"));
    momento(cds, "DTFALTA", QStringLiteral("Comprar até"));
    texto(cds, "NRORCAFALTA", 10, QStringLiteral("Orçamento que falta"));
    quantidade(cds, "QTNECESS", QStringLiteral("Necessário"));
    quantidade(cds, "QTESTOQUE", QStringLiteral("Em estoque"));
    quantidade(cds, "QTOUTRASFILIAIS", QStringLiteral("Outras filiais"));
}

void declaraEventos(ClientDataSet& cds) {
    texto(cds, "CDPRODUTO", 10, QStringLiteral("Código"), false);
    texto(cds, "NRORCAEVENTO", 10, QStringLiteral("Orçamento"));
    momento(cds, "DTEVENTO", QStringLiteral("Evento"));
    quantidade(cds, "QTNECESS", QStringLiteral("Necessário"));
    quantidade(cds, "QTANTES", QStringLiteral("Estoque antes"));
    quantidade(cds, "QTDEPOIS", QStringLiteral("Estoque depois"));
    quantidade(cds, "QTFALTA", QStringLiteral("Falta"));
}

// Each entry is a key, a bar and the text; sbtVerificarClick asks for Nada or SemFalta by key when
// the list is empty.
QStringList mensagens() {
    return {
        QStringLiteral("SemFalta|Nenhuma matéria-prima falta para os orçamentos do período."),
        QStringLiteral("Nada|Nenhum orçamento do período precisa de matéria-prima."),
    };
}

QString diaDe(const QDateTime& d) {
    return d.isValid() ? d.date().toString(QStringLiteral("dd/MM/yyyy")) : QStringLiteral("—");
}

}  // namespace

// The data objects come first because criaCorpo hooks the lower grid to dtsEventos and sets
// afterScroll on cdsNecCompra. FormCreate comes last, as it opens both datasets and the
// connection. Called from a constructor, it runs this class's version even if a subclass overrides
// it.
TfrmNecCompra::TfrmNecCompra(QWidget* parent) : TfrmPadraoGrid(parent) {
    setObjectName(QStringLiteral("frmNecCompra"));
    setWindowTitle(QStringLiteral("Necessidade de Compra"));
    lblCodTela->setText(QStringLiteral("ORE08103"));
    msgPadrao->Messages = mensagens();
    criaDados();
    criaCorpo();
    resize(860, 520);
    FormCreate(this);
}

TfrmNecCompra::~TfrmNecCompra() {
    // A destroyed screen clears the shared pointer, so CriaNecCompra builds a new one; an instance
    // that is not the shared one leaves the pointer alone.
    if (frmNecCompra == this) frmNecCompra = nullptr;
}

void TfrmNecCompra::criaDados() {
    cdsNecCompra = new ClientDataSet(QStringLiteral("cdsNecCompra"), this);
    declaraNecCompra(*cdsNecCompra);
    cdsEventos = new ClientDataSet(QStringLiteral("cdsEventos"), this);
    declaraEventos(*cdsEventos);
    dtsPadrao->setDataSet(cdsNecCompra);
    dtsEventos = new DataSource(QStringLiteral("dtsEventos"), this);
    dtsEventos->setDataSet(cdsEventos);
    NetNecCompra = new ore::host::TNetConnection(this);
    NetNecCompra->setObjectName(QStringLiteral("NetNecCompra"));
    NetNecCompra->setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    NetNecCompra->setThrowException(false);
    // Host and port are read when the connection opens, not when the screen is built.
    NetNecCompra->BeforeConnect = [](ore::host::TNetConnection& s) {
        s.setHost(ore::host::WebURL());
        s.setPort(ore::host::WebPort());
    };
}

void TfrmNecCompra::criaCorpo() {
    // A list to read, not to edit: only searching, reading again, help and closing remain.
    for (auto* b : {sbtIncluir, sbtAlterar, sbtExcluir, sbtConfirmar, sbtCancelar, sbtImprimir}) b->hide();
    for (QAction* a : {mnuIncluir, mnuAlterar, mnuExcluir, mnuConfirmar, mnuCancelar, mnuImprimir})
        a->setVisible(false);
    mnuManutencao->menuAction()->setVisible(false);

    auto* topo = new QFrame(this);
    topo->setObjectName(QStringLiteral("panPedido"));
    auto* linha = new QHBoxLayout(topo);
    linha->setContentsMargins(4, 2, 4, 2);
    lblPedido = new QLabel(topo);
    lblPedido->setObjectName(QStringLiteral("lblPedido"));
    lblPedido->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    chkTodos = new QCheckBox(QStringLiteral("Mostrar também os &cobertos"), topo);
    chkTodos->setObjectName(QStringLiteral("chkTodos"));
    chkTodos->setAccessibleDescription(
        QStringLiteral("Lista também as matérias-primas que o estoque cobre em todos os eventos"));
    linha->addWidget(lblPedido, 1);
    linha->addWidget(chkTodos);
    addBodyWidget(topo);
    // The server decides whether covered materials are listed, so a change of the box needs a new
    // reading, not a local filter.
    connect(chkTodos, &QCheckBox::toggled, this,
            [this] { ore::host::guarded([this] { sbtVerificarClick(chkTodos); }); });

    pgcPadrao->setTabText(pgcPadrao->indexOf(tshPadrao), QStringLiteral("Necessidade de Compra"));
    auto coluna = [](const char* field) {
        GridColumn c;
        c.fieldName = QString::fromLatin1(field);
        return c;
    };
    dbgPadrao->setColumns({coluna("CDPRODUTO"), coluna("NMPRODUTO"), coluna("SGUNIDADE"), coluna("QTCOMPRAR"),
                           coluna("DTFALTA"), coluna("NRORCAFALTA"), coluna("QTNECESS"), coluna("QTESTOQUE"),
                           coluna("QTOUTRASFILIAIS")});
    dbgPadrao->setReadOnly(true);
    dbgPadrao->setTabs(true);
    dbgPadrao->setAccessibleName(QStringLiteral("Necessidade de compra"));
    dbgPadrao->onDrawColumnCell = [this](QPainter& p, const QRect& r, int c, Field& f,
                                         ore::widgets::DrawState st) {
        dbgPadraoDrawColumnCell(p, r, c, f, st);
    };

    auto* pagina = qobject_cast<QVBoxLayout*>(tshPadrao->layout());
    lblEventos = new QLabel(QStringLiteral("&Eventos que consomem a matéria-prima"), tshPadrao);
    lblEventos->setObjectName(QStringLiteral("lblEventos"));
    dbgEventos = new DataGrid(tshPadrao);
    dbgEventos->setObjectName(QStringLiteral("dbgEventos"));
    dbgEventos->setDataSource(dtsEventos);
    dbgEventos->setColumns({coluna("NRORCAEVENTO"), coluna("DTEVENTO"), coluna("QTNECESS"), coluna("QTANTES"),
                            coluna("QTDEPOIS"), coluna("QTFALTA")});
    dbgEventos->setReadOnly(true);
    dbgEventos->setTabs(true);
    dbgEventos->setAccessibleName(QStringLiteral("Eventos da matéria-prima"));
    // The & in the label's text gives the grid an Alt shortcut through this buddy.
    lblEventos->setBuddy(dbgEventos);
    lblTotais = new QLabel(tshPadrao);
    lblTotais->setObjectName(QStringLiteral("lblTotais"));
    // qobject_cast yields null when the tab has no vertical layout; the labels and the grid then
    // stay outside any layout. With one, its first item and the events grid share the spare height
    // 3 to 2.
    if (pagina) {
        pagina->setStretch(0, 3);
        pagina->addWidget(lblEventos);
        pagina->addWidget(dbgEventos, 2);
        pagina->addWidget(lblTotais);
    }
    cdsNecCompra->afterScroll = [this](ClientDataSet&) { mostraEventos(); };
    setNameField(QStringLiteral("NMPRODUTO"));
    setHelpTopic(QStringLiteral("guide"), QStringLiteral("necessidade-de-compra"));
}

void TfrmNecCompra::FormCreate(QObject* Sender) {
    TfrmPadraoGrid::FormCreate(Sender);
    cdsNecCompra->createDataSet();
    cdsEventos->createDataSet();
    NetNecCompra->setConnected(true);
}

void TfrmNecCompra::FormClose(QObject* Sender) {
    NetNecCompra->setConnected(false);
    TfrmPadraoGrid::FormClose(Sender);
}

void TfrmNecCompra::setPedido(const TPedido& pedido) {
    m_pedido = pedido;
    lblPedido->setText(
        QStringLiteral("Filial %1 %2 — eventos de %3 a %4")
            .arg(pedido.Filial, pedido.NomeFilial, diaDe(pedido.DtInicial), diaDe(pedido.DtFinal)));
}

// Reads the plan for m_pedido, checks the shape of the answer, loads both lists and then redraws
// what depends on them. If the shape check throws, the lists and m_eventos still hold the former
// plan.
void TfrmNecCompra::sbtVerificarClick(QObject*) {
    const TPedido& p = m_pedido;
    QVariant resposta;
    {
        ore::host::OperationScope operacao;
        ore::host::BusyAnimation animacao(ore::host::mainWindow(), 6);
        resposta = NetNecCompra->appServer().GetNecCompra(
            p.Filial, p.NrOrcaDe, p.NrOrcaAte, p.DtInicial, p.DtFinal, p.TipoServ, p.TipoEven, p.Cliente,
            chkTodos->isChecked() ? QStringLiteral("T") : QString());
        // On a failure the animation stops before CheckResultServ handles it, instead of at the
        // end of the block.
        if (resposta.metaType() == QMetaType::fromType<ore::contracts::ServerFailure>()) animacao.stop();
        resposta = ore::host::CheckResultServ(resposta, true, 0);
    }
    // The answer must be a list of exactly two packets, materials then events. The size is tested
    // before the elements, so partes[0] and partes[1] are not read from a shorter list.
    const QVariantList partes = resposta.toList();
    if (resposta.typeId() != QMetaType::QVariantList || partes.size() != 2 ||
        partes[0].userType() != qMetaTypeId<DataPacket>() ||
        partes[1].userType() != qMetaTypeId<DataPacket>())
        throw ore::Error(QStringLiteral("Resposta inesperada do servidor de aplicação."));
    // Stored before the materials are loaded: setData and first can move the cursor, and
    // afterScroll then filters m_eventos, which has to belong to the new plan already.
    m_eventos = partes[1].value<DataPacket>();
    cdsNecCompra->setData(partes[0].value<DataPacket>());
    cdsNecCompra->first();
    // Called outright as well, so the lower list is right even when loading the materials triggers
    // no scroll, for example when none came.
    mostraEventos();
    mostraTotais();
    // With the box ticked, covered materials count too, so an empty list means that nothing is
    // needed at all; without it, only that nothing is short.
    if (cdsNecCompra->isEmpty())
        aviso(msgPadrao->Msg(chkTodos->isChecked() ? QStringLiteral("Nada") : QStringLiteral("SemFalta")));
}

void TfrmNecCompra::mostraEventos() {
    if (m_eventos.fields().isEmpty()) return;  // nothing read yet
    // Starts with the columns and no rows, which is also the result when no material is listed. If
    // the events are for materials A, B, A and A is selected, the first and third rows are copied,
    // in the server's order.
    DataPacket eventos(m_eventos.fields());
    if (!cdsNecCompra->isEmpty()) {
        const QString material = cdsNecCompra->fieldByName(QStringLiteral("CDPRODUTO")).asString();
        const int col = m_eventos.fieldIndex(QStringLiteral("CDPRODUTO"));
        // The test of col sits in the loop condition, so an answer without CDPRODUTO gives an
        // empty list instead of a bad read.
        for (int r = 0; col >= 0 && r < m_eventos.rowCount(); ++r)
            if (m_eventos.value(r, col).toString() == material) eventos.appendRow(m_eventos.row(r));
    }
    cdsEventos->setData(eventos);
}

// Counts over the data packet instead of stepping through the dataset, so the selected material
// stays selected. Quantities 0, 2.5 and 4 give three listed and two to buy.
void TfrmNecCompra::mostraTotais() {
    int faltam = 0;
    if (!cdsNecCompra->isEmpty()) {
        const DataPacket linhas = cdsNecCompra->data();
        const int qt = linhas.fieldIndex(QStringLiteral("QTCOMPRAR"));
        for (int r = 0; r < linhas.rowCount(); ++r)
            if (linhas.value(r, qt).toDouble() > 0) ++faltam;
    }
    lblTotais->setText(QStringLiteral("%1 matéria(s)-prima(s) listada(s), %2 a comprar")
                           .arg(cdsNecCompra->recordCount())
                           .arg(faltam));
}

void TfrmNecCompra::dbgPadraoDrawColumnCell(QPainter& canvas, const QRect& rect, int, Field& field,
                                            ore::widgets::DrawState state) {
    ClientDataSet& cds = field.dataSet();
    // The quantity is read from the dataset's current record, so the grid must have it on the row
    // being painted. Rows with nothing to buy return before any painting here.
    if (cds.fieldByName(QStringLiteral("QTCOMPRAR")).asFloat() <= 0) return;
    // Short rows in red, and bold beside it, so that the colour is not the only sign.
    const QPalette pal = QApplication::palette();
    // save and restore keep the bold font, the pen and the clip from leaking into the next cell.
    canvas.save();
    // Covers whatever the cell already shows, or the bold text would be drawn over it.
    canvas.fillRect(rect, pal.color(QPalette::Active, state.selected ? QPalette::Highlight : QPalette::Base));
    QFont f = canvas.font();
    f.setBold(true);
    canvas.setFont(f);
    canvas.setPen(state.selected ? pal.color(QPalette::Active, QPalette::HighlightedText)
                                 : QColor(200, 0, 0));
    const bool numero = field.kind() == FieldKind::Float;
    canvas.setClipRect(rect);
    canvas.drawText(rect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | (numero ? Qt::AlignRight : Qt::AlignLeft),
                    field.displayText());
    canvas.restore();
}

}  // namespace Cli_ORE08103
