/*
 * Builds the raw-material control screen in code, wires it to its handlers and runs its life from
 * opening to teardown. The constructor creates the data sets first, then the widgets that show
 * them, then the event links, and ends in FormCreate, which connects to the application server.
 * FormActivate fills in the branch once, and FormClose asks about unsaved quantities before it
 * disconnects. IniProc creates or shows the one screen and Finalization destroys it; both rely on
 * the globals frmContMatPrim and boStCriado, which the destructor and FormClose keep up to date.
 */
#include "TfrmContMatPrim.h"

#include "ContMatPrimDados.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/icons.h>
#include <host/messages.h>
#include <host/netconnection.h>
#include <host/pesquisa.h>
#include <host/scoped.h>
#include <host/screenkit.h>
#include <host/session.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/dateeditplus.h>
#include <widgets/focustracker.h>
#include <widgets/maskedit.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

using ore::data::ClientDataSet;
using ore::data::DataSource;
using ore::data::Field;
using ore::widgets::DataGrid;
using ore::widgets::GridColumn;
using ore::widgets::TButtonFlat;

namespace Cli_ORE08100 {

namespace {

// A sunken 12 x 12 check box on the olive that drawing takes as transparent.
QPixmap caixaMarca(const QColor& dentro, bool marcada) {
    // A 16 x 16 picture whose olive ground stays visible as a 2-pixel margin around the box.
    QPixmap p(16, 16);
    p.fill(QColor(128, 128, 0));
    QPainter g(&p);
    g.fillRect(2, 2, 12, 12, dentro);
    // Black along the top and left and light grey along the bottom and right give the sunken look.
    // The grey lines start at 3, so they leave the black corners alone.
    g.setPen(Qt::black);
    g.drawLine(2, 2, 13, 2);
    g.drawLine(2, 2, 2, 13);
    g.setPen(QColor(192, 192, 192));
    g.drawLine(3, 13, 13, 13);
    g.drawLine(13, 3, 13, 13);
    if (marcada) {
        g.setPen(QPen(Qt::black, 2));
        // The tick is two strokes that meet at (7, 10): a short one down from the left and a
        // longer one up to the right.
        g.drawLine(5, 8, 7, 10);
        g.drawLine(7, 10, 11, 5);
    }
    return p;
}

// The layout makes the grid a child of the page, so the grid lives and dies with it. The page
// itself has no parent until addPage takes it.
QWidget* novaPagina(DataGrid* grid) {
    auto* page = new QWidget;
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(grid);
    return page;
}

GridColumn coluna(const char* field, const QString& title = {}, bool visible = true) {
    GridColumn c;
    c.fieldName = QString::fromLatin1(field);
    c.title = title;
    c.visible = visible;
    return c;
}

// Aligns only the title; the alignment of the cells is left as GridColumn sets it.
GridColumn colunaDireita(const char* field, const QString& title = {}) {
    GridColumn c = coluna(field, title);
    c.titleAlignment = Qt::AlignRight | Qt::AlignVCenter;
    return c;
}

}  // namespace

// The order of the steps matters. The search button and the grids take data sources made by
// criaDados, the tab order in criaPaginas needs the fields of criaPainelFilial, and ligaEventos
// touches the objects of all the steps before it.
TfrmContMatPrim::TfrmContMatPrim(QWidget* parent) : TfrmPadraoGrid(parent) {
    setObjectName(QStringLiteral("frmContMatPrim"));
    setWindowTitle(QStringLiteral("Controle de Matéria Prima"));
    lblCodTela->setText(QStringLiteral("ORE08100"));
    msgPadrao->Messages = MensagensContMatPrim();

    criaDados();
    criaComandos();
    criaPainelFilial();
    criaPaginas();
    criaMenus();
    ligaEventos();
    preparaLeitor();
    resize(795, 410);

    // Last, because it connects to the server and resets the filter, and by then the handlers must
    // be in place.
    FormCreate(this);
}

TfrmContMatPrim::~TfrmContMatPrim() {
    // A screen torn down with its window (the shell closing) must not leave the unit pointing at it.
    if (frmContMatPrim == this) {
        // With the pointer and the flag cleared, the next IniProc builds a new screen. The
        // comparison above matters because a newer screen may already have taken the pointer.
        frmContMatPrim = nullptr;
        boStCriado = false;
    }
}

void TfrmContMatPrim::criaDados() {
    // Declares the fields before handing the data set out, so that code such as ligaEventos can
    // look them up by name while the set is still closed. The screen owns each set as its parent.
    auto novo = [this](const char* name, void (*declara)(ClientDataSet&)) {
        auto* cds = new ClientDataSet(QString::fromLatin1(name), this);
        declara(*cds);
        return cds;
    };
    cdsOrcaLancReti = novo("cdsOrcaLancReti", DeclaraOrcaLancReti);
    // Shares the declaration of cdsOrcaLancReti, which is why ligaEventos can give both sets the
    // same text and after-open handlers.
    cdsVd_Orca = novo("cdsVd_Orca", DeclaraOrcaLancReti);
    cdsProduto = novo("cdsProduto", DeclaraProduto);
    cdsMateriaPrima = novo("cdsMateriaPrima", DeclaraMateriaPrima);
    cdsNRetiEst = novo("cdsNRetiEst", DeclaraNRetiEst);
    cdsRetiQtEst = novo("cdsRetiQtEst", DeclaraNRetiEst);
    cdsRetiCompEst = novo("cdsRetiCompEst", DeclaraRetiCompEst);
    cdsProdSemAlmox = novo("cdsProdSemAlmox", DeclaraProdSemAlmox);
    cdsProdIna = novo("cdsProdIna", DeclaraRetiCompEst);
    cdsErroRetiLanc = novo("cdsErroRetiLanc", DeclaraErroRetiLanc);
    // Laid out as cdsProdSemAlmox is; Vd_ProdZero fills its CDARVPROD and NMPRODUTO.
    cdsErroProdZero = novo("cdsErroProdZero", DeclaraProdSemAlmox);

    // The base screen's data source is pointed at the quotes, so the inherited grid and commands
    // work on that list.
    dtsPadrao->setDataSet(cdsOrcaLancReti);
    dtsProduto = new DataSource(QStringLiteral("dtsProduto"), this);
    dtsProduto->setDataSet(cdsProduto);
    dtsMateriaPrima = new DataSource(QStringLiteral("dtsMateriaPrima"), this);
    dtsMateriaPrima->setDataSet(cdsMateriaPrima);

    qryFilial = new ore::host::TADOIBQuery(QStringLiteral("qryFilial"), this);
    qryFilial->SQL = SqlFilial();
    DeclaraFilial(qryFilial->Query());
    dtsFilial = new DataSource(QStringLiteral("dtsFilial"), this);
    dtsFilial->setDataSet(&qryFilial->Query());

    qryVd_Filial = new ore::host::TADOIBQuery(QStringLiteral("qryVd_Filial"), this);
    qryVd_Filial->SQL = SqlVd_Filial();
    DeclaraVd_Filial(qryVd_Filial->Query());

    NetContMatPrim = new ore::host::TNetConnection(this);
    NetContMatPrim->setObjectName(QStringLiteral("NetContMatPrim"));
    NetContMatPrim->setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
    // Only a starting value: NetContMatPrimBeforeConnect puts in the session's host and port
    // before the connection is opened.
    NetContMatPrim->setHost(QStringLiteral("localhost"));
    NetContMatPrim->setThrowException(false);
}

void TfrmContMatPrim::criaComandos() {
    // Each button goes onto the tool bar as it is made, so the order of the calls below is the
    // order in which they are added.
    auto botao = [this](const char* name, const QString& caption, const QString& hint, const char* figura) {
        auto* b = new TButtonFlat(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setCaption(caption);
        b->setHint(hint);
        b->setIcon(ore::host::commandIcon(QString::fromLatin1(figura)));
        // A button without a caption shows its icon alone and is explained by its hint.
        b->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        addToolButton(b);
        return b;
    };
    sbtFiltro = botao("sbtFiltro", {}, QStringLiteral("Filtrar"), "filtrar");
    sbtFiltro->setFixedSize(21, 21);
    sbtRetEst = botao("sbtRetEst", QStringLiteral("Retirada do Estoque"),
                      QStringLiteral("Retirada do Estoque"), "retirada");
    sbtLancEst = botao("sbtLancEst", QStringLiteral("Entrada no Estoque"),
                       QStringLiteral("Entrada no Estoque"), "entrada");
    sbtCancReti = botao("sbtCancReti", {}, QStringLiteral("Cancelar Retirada"), "cancelar-retirada");
    sbtCancLanc = botao("sbtCancLanc", {}, QStringLiteral("Cancelar Entrada"), "cancelar-entrada");
    sbtNecCompra = botao("sbtNecCompra", {}, QStringLiteral("Necessidade de Compra"), "comprar");
    // The four stock movements start disabled, while the filter and the purchase need stay as
    // created. HabilitaBotoes sets the state from FormCreate on.
    for (TButtonFlat* b : {sbtRetEst, sbtLancEst, sbtCancReti, sbtCancLanc}) b->setEnabled(false);
    setHelpTopic(QStringLiteral("guia"), QStringLiteral("1. Abrindo a tela"));
}

void TfrmContMatPrim::criaPainelFilial() {
    panFilial = new QFrame(this);
    panFilial->setObjectName(QStringLiteral("panFilial"));
    panFilial->setFrameShape(QFrame::StyledPanel);
    panFilial->setFixedHeight(63);

    // The labels' mnemonics reach their fields: the branch code is passed by the Tab key.
    lblFilial = ore::host::placedLabel(QStringLiteral("&Filial"), panFilial, 8, 10, true);
    lblFilial->setObjectName(QStringLiteral("lblFilial"));

    medCdFilial = new ore::widgets::MaskEdit(panFilial);
    medCdFilial->setObjectName(QStringLiteral("medCdFilial"));
    // Four digit places, with a space as the blank.
    medCdFilial->setEditMask(QStringLiteral("9999;0; "));
    medCdFilial->setGeometry(64, 7, 41, 21);
    medCdFilial->setFocusPolicy(Qt::ClickFocus);  // the Tab key passes it by
    ore::host::markRequired(medCdFilial);
    // The buddy is what lets the label's mnemonic reach the field, which the Tab key does not.
    lblFilial->setBuddy(medCdFilial);

    btnFilial = new ore::host::TBtnPesquisa(panFilial);
    btnFilial->setObjectName(QStringLiteral("btnFilial"));
    btnFilial->setGeometry(107, 7, 21, 21);
    btnFilial->setHint(QStringLiteral("Pesquisar"));
    btnFilial->setIcon(ore::host::commandIcon(QStringLiteral("pesquisar")));
    btnFilial->Associate = medCdFilial;
    btnFilial->Title = QStringLiteral("Filial");
    btnFilial->DataSource = dtsFilial;
    btnFilial->EmptyError = QStringLiteral("Não há filial cadastrada.");
    // F9 in the code field opens the same search as the button beside it.
    ore::host::searchOnF9(medCdFilial, btnFilial);

    edtNmFilial = new QLineEdit(panFilial);
    edtNmFilial->setObjectName(QStringLiteral("edtNmFilial"));
    edtNmFilial->setGeometry(131, 7, 300, 21);
    // A display, not a field: read-only, passed by Tab, in the display colours (a disabled edit
    // greys its text out of reading).
    edtNmFilial->setReadOnly(true);
    // Read-only alone would still take the focus on a click or Tab; NoFocus keeps the keyboard out
    // as well.
    edtNmFilial->setFocusPolicy(Qt::NoFocus);
    ore::host::markDisplayOnly(edtNmFilial);
    edtNmFilial->setAccessibleName(QStringLiteral("Nome da filial"));

    lblPeriodo = ore::host::placedLabel(QStringLiteral("&Período"), panFilial, 8, 37, true);
    lblPeriodo->setObjectName(QStringLiteral("lblPeriodo"));
    // Both dates share their row, size and set-up as required fields; only the name and the
    // horizontal position differ.
    auto data = [&](const char* name, int x) {
        auto* d = new ore::widgets::TDateEditPlus(panFilial);
        d->setObjectName(QString::fromLatin1(name));
        d->setGeometry(x, 34, 90, 21);
        ore::host::setUpRequiredDate(d);
        return d;
    };
    depDtInicial = data("depDtInicial", 64);
    lblAte = ore::host::placedLabel(QStringLiteral("a&té"), panFilial, 162, 37, true);
    lblAte->setObjectName(QStringLiteral("lblAte"));
    depDtFinal = data("depDtFinal", 190);
    // Each date is one end of the period, which the labels alone do not say.
    lblPeriodo->setBuddy(depDtInicial);
    depDtInicial->setAccessibleName(QStringLiteral("Data inicial"));
    lblAte->setBuddy(depDtFinal);
    depDtFinal->setAccessibleName(QStringLiteral("Data final"));

    // Drawn once here and kept as members, so the marks need not be built again for each cell. The
    // grey box without a tick is the third state beside ticked and unticked.
    imgCheck = caixaMarca(Qt::white, true);
    imgUncheck = caixaMarca(Qt::white, false);
    imgDescheck = caixaMarca(QColor(192, 192, 192), false);

    addBodyWidget(panFilial);
}

void TfrmContMatPrim::criaPaginas() {
    // The first page comes from the base screen, so it is renamed rather than added.
    pgcPadrao->setTabText(pgcPadrao->indexOf(tshPadrao), QStringLiteral("Orçamento/Encomenda"));
    pgcPadrao->setFocusPolicy(Qt::TabFocus);

    dbgPadrao->setColumns({
        coluna("DTEVENTO", QStringLiteral("Data do Evento")),
        coluna("CDFILIAL", QStringLiteral("Filial Orçamento")),
        coluna("NRORCAEVENTO", QStringLiteral("Nr. Orçamento")),
        coluna("CDCLIENTE", {}, false),
        coluna("NMFANTCLIE", QStringLiteral("Nome do Cliente")),
        coluna("IDSITUORCEVE", QStringLiteral("Situação")),
        coluna("CDTPSERVEVEN", {}, false),
        coluna("CDTIPOEVENTO", {}, false),
        coluna("IDTPORCAEVEN", QStringLiteral("Origem")),
        coluna("NMTPSERVEVEN", QStringLiteral("Tipo de Serviço")),
        coluna("NMTIPOEVENTO", QStringLiteral("Tipo de Evento")),
        [] {
            GridColumn c = coluna("QTSIT", QStringLiteral("Estoque"));
            c.alignment = Qt::AlignLeft | Qt::AlignVCenter;
            return c;
        }(),
        [] {
            // Its title inverts the marks; it is no sort key.
            GridColumn c = coluna("IDCHECK", QStringLiteral("Cancelar"));
            c.sortable = false;
            c.mark = true;
            return c;
        }(),
    });
    // Unlike the two grids made below, this one takes no typing; clicks reach it through
    // onCellClick.
    dbgPadrao->setReadOnly(true);
    dbgPadrao->setTabs(true);
    dbgPadrao->setAccessibleName(QStringLiteral("Orçamentos"));

    // Both detail grids are editable as a whole. The limit to the quantity column comes from the
    // field tags set in FormCreate and the key handlers linked in ligaEventos.
    auto grade = [this](const char* name, DataSource* source) {
        auto* g = new DataGrid;
        g->setObjectName(QString::fromLatin1(name));
        g->setDataSource(source);
        g->setReadOnly(false);
        g->setTabs(true);
        g->setCancelOnExit(true);
        ore::host::markRequired(g);
        return g;
    };
    dbgMateriaPrima = grade("dbgMateriaPrima", dtsMateriaPrima);
    dbgMateriaPrima->setAccessibleName(QStringLiteral("Matérias-primas"));
    // Invisible columns carry keys and codes. The two quantity columns have right-aligned titles
    // to match the numbers, which dbgMateriaPrimaDrawColumnCell draws against the right edge.
    dbgMateriaPrima->setColumns({
        coluna("CDPRODUTO", {}, false),
        coluna("CDARVPROD"),
        coluna("NMPRODUTO"),
        coluna("SGUNIDADE"),
        colunaDireita("QTITEMORCEVE"),
        colunaDireita("QTMOVIITRETIORE"),
        coluna("IDLANCRETIORE", {}, false),
        coluna("TIDLANCRETIORE"),
        coluna("CDFILIAL", {}, false),
        coluna("NRRETIRADAORE", {}, false),
        coluna("NRITEMRETIORE", {}, false),
    });
    dbgProduto = grade("dbgProduto", dtsProduto);
    dbgProduto->setAccessibleName(QStringLiteral("Produtos"));
    dbgProduto->setColumns({
        coluna("CDPRODUTO", {}, false),
        coluna("CDARVPROD"),
        coluna("NMPRODUTO"),
        colunaDireita("QTITEMORCEVE"),
        coluna("SGUNIDADE"),
        colunaDireita("QTMOVIITRETIORE", QStringLiteral("Qtde. Produzida")),
        coluna("IDLANCRETIORE", {}, false),
        coluna("TIDLANCRETIORE"),
    });

    // Pages are told apart elsewhere by comparing the active page with these pointers, not by
    // position, so the order of the addPage calls sets only the order of the tabs.
    tshMateriaPrima = novaPagina(dbgMateriaPrima);
    tshMateriaPrima->setObjectName(QStringLiteral("tshMateriaPrima"));
    pgcPadrao->addPage(tshMateriaPrima, QStringLiteral("Matéria Prima"));
    tshProduto = novaPagina(dbgProduto);
    tshProduto->setObjectName(QStringLiteral("tshProduto"));
    pgcPadrao->addPage(tshProduto, QStringLiteral("Produto do Orçamento"));

    // The page control comes before the panel; in the panel Tab runs from the branch code (reached
    // by a click, since Tab passes it by) to the start date and the end date, then straight back
    // out to the pages, never through the MDI frame.
    QWidget::setTabOrder(pgcPadrao, medCdFilial);
    // Each call places its second widget right after its first, so the chain must be built from
    // front to back.
    QWidget::setTabOrder(medCdFilial, depDtInicial);
    QWidget::setTabOrder(depDtInicial, depDtFinal);
    QWidget::setTabOrder(depDtFinal, pgcPadrao);

    setNameField(QStringLiteral("NMFANTCLIE"));
}

void TfrmContMatPrim::criaMenus() {
    auto item = [this](const char* name, const QString& caption, const QKeySequence& atalho = {}) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        // An action with a shortcut is also added to the screen itself, since a widget-bound
        // shortcut works only through a widget that holds the action. Items without one live in
        // the menu alone.
        if (!atalho.isEmpty()) {
            a->setShortcut(atalho);
            // The screen is one of several MDI children; its keys must not reach the others.
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        return a;
    };
    auto separador = [this](const char* name) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setSeparator(true);
        return a;
    };

    mnuOrcaEnco = item("mnuOrcaEnco", QStringLiteral("Orçamento/Encomenda"));
    mnuMatPrim = item("mnuMatPrim", QStringLiteral("Matéria Prima"));
    mnuProduto = item("mnuProduto", QStringLiteral("Produto do Orçamento"));
    // Checkable because these three stand for the pages, of which one is shown at a time.
    for (QAction* a : {mnuOrcaEnco, mnuMatPrim, mnuProduto}) a->setCheckable(true);
    N2 = separador("N2");
    mnuNecCompra = item("mnuNecCompra", QStringLiteral("Necessidade de &Compra"));
    // value(0) gives null for an empty menu, and inserting before null appends, so the items land
    // correctly in both cases.
    QAction* primeiro = mnuOperacao->actions().value(0);
    mnuOperacao->insertActions(primeiro, {mnuOrcaEnco, mnuMatPrim, mnuProduto, N2, mnuNecCompra});

    N1 = separador("N1");
    mnuFiltro = item("mnuFiltro", QStringLiteral("&Filtrar"), QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuLancEst =
        item("mnuLancEst", QStringLiteral("&Entrada de Estoque"), QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuRetEst = item("mnuRetEst", QStringLiteral("&Retirada de Estoque"), QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuCanclanc =
        item("mnuCanclanc", QStringLiteral("Cancelar Entrada"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E));
    mnuCancRetirada = item("mnuCancRetirada", QStringLiteral("Cancelar Retira&da"),
                           QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_R));
    // Appended after whatever the base screen put in this menu, with the separator first.
    mnuManutencao->addActions({N1, mnuFiltro, mnuLancEst, mnuRetEst, mnuCanclanc, mnuCancRetirada});
}

void TfrmContMatPrim::ligaEventos() {
    using ore::widgets::FocusTracker;

    // Passes the action itself to the handler as its sender. The guard is there because the call
    // comes straight from a Qt signal, and an exception must not pass through Qt's event handling.
    auto ligaMenu = [this](QAction* a, void (TfrmContMatPrim::*handler)(QObject*)) {
        connect(a, &QAction::triggered, this,
                [this, a, handler] { ore::host::guard([&] { (this->*handler)(a); }); });
    };
    ligaMenu(mnuOrcaEnco, &TfrmContMatPrim::mnuOrcaEncoClick);
    ligaMenu(mnuMatPrim, &TfrmContMatPrim::mnuMatPrimClick);
    ligaMenu(mnuProduto, &TfrmContMatPrim::mnuProdutoClick);
    ligaMenu(mnuFiltro, &TfrmContMatPrim::sbtFiltroClick);
    ligaMenu(mnuLancEst, &TfrmContMatPrim::sbtLancEstClick);
    ligaMenu(mnuRetEst, &TfrmContMatPrim::sbtRetEstClick);
    ligaMenu(mnuCanclanc, &TfrmContMatPrim::sbtCancLancClick);
    ligaMenu(mnuCancRetirada, &TfrmContMatPrim::sbtCancRetiClick);
    ligaMenu(mnuNecCompra, &TfrmContMatPrim::sbtNecCompraClick);

    // The buttons call the same handlers as the menu items, so a command behaves alike from either
    // place and differs only in the sender it gets.
    sbtFiltro->onClick = [this] { sbtFiltroClick(sbtFiltro); };
    sbtRetEst->onClick = [this] { sbtRetEstClick(sbtRetEst); };
    sbtLancEst->onClick = [this] { sbtLancEstClick(sbtLancEst); };
    sbtCancReti->onClick = [this] { sbtCancRetiClick(sbtCancReti); };
    sbtCancLanc->onClick = [this] { sbtCancLancClick(sbtCancLanc); };
    sbtNecCompra->onClick = [this] { sbtNecCompraClick(sbtNecCompra); };

    dbgPadrao->onDrawColumnCell = [this](QPainter& p, const QRect& r, int c, Field& f,
                                         ore::widgets::DrawState st) {
        dbgPadraoDrawColumnCell(p, r, c, f, st);
    };
    dbgPadrao->onCellClick = [this](int c) { dbgPadraoCellClick(c); };
    // The key hooks hand the key over by reference: a handler that sets it to 0 has swallowed it
    // before the grid acts on it.
    dbgProduto->keyHooks.onKeyPress = [this](QChar& k) { dbgProdutoKeyPress(dbgProduto, k); };
    dbgMateriaPrima->keyHooks.onKeyPress = [this](QChar& k) { dbgMateriaPrimaKeyPress(dbgMateriaPrima, k); };
    dbgProduto->keyHooks.onKeyDown = [this](int& k, Qt::KeyboardModifiers m) {
        dbgProdutoKeyDown(dbgProduto, k, m);
    };
    dbgMateriaPrima->keyHooks.onKeyDown = [this](int& k, Qt::KeyboardModifiers m) {
        dbgMateriaPrimaKeyDown(dbgMateriaPrima, k, m);
    };
    dbgMateriaPrima->onDrawColumnCell = [this](QPainter& p, const QRect& r, int c, Field& f,
                                               ore::widgets::DrawState st) {
        dbgMateriaPrimaDrawColumnCell(p, r, c, f, st);
    };
    // These two stop the grids from growing rows; the before-post pair below checks a row and
    // completes its description before it is stored.
    cdsProduto->beforeInsert = [this](ClientDataSet& ds) { cdsProdutoBeforeInsert(ds); };
    cdsMateriaPrima->beforeInsert = [this](ClientDataSet& ds) { cdsMateriaPrimaBeforeInsert(ds); };
    cdsProduto->beforePost = [this](ClientDataSet& ds) { cdsProdutoBeforePost(ds); };
    cdsMateriaPrima->beforePost = [this](ClientDataSet& ds) { cdsMateriaPrimaBeforePost(ds); };
    dbgPadrao->onTitleClick = [this](int c) { dbgPadraoTitleClick(c); };

    btnFilial->OnAfterPesq = [this](QObject* s) { btnFilialAfterPesq(s); };
    // textChanged fires for setText as well as for typing, so the handler also runs when
    // FormActivate fills in the code.
    connect(medCdFilial, &QLineEdit::textChanged, this,
            [this] { ore::host::guard([this] { medCdFilialChange(medCdFilial); }); });

    FocusTracker::onEnter(panFilial, [this] { panFilialEnter(panFilial); });
    FocusTracker::onExit(panFilial, [this] { panFilialExit(panFilial); });
    FocusTracker::onExit(medCdFilial, [this] { medCdFilialExit(medCdFilial); });
    FocusTracker::onExit(depDtInicial, [this] { depDtInicialExit(depDtInicial); });
    FocusTracker::onExit(depDtFinal, [this] { depDtFinalExit(depDtFinal); });
    pgcPadrao->setOnExit([this] { pgcPadraoExit(pgcPadrao); });
    pgcPadrao->onChange = [this] { pgcPadraoChange(pgcPadrao); };

    // Data-set reactions can be set off by Qt (a grid editing a cell), so they are guarded too.
    dtsPadrao->setOnStateChange(
        [this](DataSource& s) { ore::host::guard([&] { dtsPadraoStateChange(s); }); });
    dtsProduto->setOnStateChange(
        [this](DataSource& s) { ore::host::guard([&] { dtsProdutoStateChange(s); }); });
    dtsMateriaPrima->setOnStateChange(
        [this](DataSource& s) { ore::host::guard([&] { dtsMateriaPrimaStateChange(s); }); });
    cdsOrcaLancReti->afterOpen = [this](ClientDataSet& ds) { cdsOrcaLancRetiAfterOpen(ds); };
    cdsVd_Orca->afterOpen = [this](ClientDataSet& ds) { cdsOrcaLancRetiAfterOpen(ds); };

    using Handler = void (TfrmContMatPrim::*)(Field&, QString&, bool);
    // Adapts the handlers, which write into a text parameter, to a callback that returns the text.
    // A handler that leaves the parameter alone yields empty text.
    auto texto = [this](ClientDataSet* cds, const char* field, Handler h) {
        cds->fieldByName(QString::fromLatin1(field)).setOnGetText([this, h](Field& f, bool display) {
            QString text;
            (this->*h)(f, text, display);
            return text;
        });
    };
    // Both quote lists need the handlers, as each is a data set with fields of its own.
    for (ClientDataSet* cds : {cdsOrcaLancReti, cdsVd_Orca}) {
        texto(cds, "IDSITUORCEVE", &TfrmContMatPrim::cdsOrcaLancRetiIDSITUORCEVEGetText);
        texto(cds, "IDTPORCAEVEN", &TfrmContMatPrim::cdsOrcaLancRetiIDTPORCAEVENGetText);
        texto(cds, "QTSIT", &TfrmContMatPrim::cdsOrcaLancRetiQTSITGetText);
    }
    texto(cdsProduto, "TIDLANCRETIORE", &TfrmContMatPrim::cdsProdutoTIDLANCRETIOREGetText);
    texto(cdsMateriaPrima, "TIDLANCRETIORE", &TfrmContMatPrim::cdsMateriaPrimaTIDLANCRETIOREGetText);
}

// --- Lifecycle --------------------------------------------------------------------------------

void TfrmContMatPrim::FormCreate(QObject* Sender) {
    TfrmPadraoGrid::FormCreate(Sender);
    boStCriado = true;
    boPrimVez = true;
    // These two are filled row by row on the client, so they must be open before the checks empty
    // them or append to them. The lists of the server's answers get their contents through setData
    // instead.
    cdsErroProdZero->createDataSet();
    cdsErroRetiLanc->createDataSet();
    // Tag 1 is the bit that travado tests: it makes the key handlers refuse typing in these fields
    // of both detail lists.
    for (ClientDataSet* cds : {cdsProduto, cdsMateriaPrima})
        for (const QString& campo : CamposTravados()) cds->fieldByName(campo).setTag(1);
    // Has to be set before setConnected, or the connection would be tried with the localhost given
    // in criaDados.
    NetContMatPrim->BeforeConnect = [this](ore::host::TNetConnection& s) { NetContMatPrimBeforeConnect(s); };
    NetContMatPrim->setConnected(true);
    ResetFiltro();
    // Until the branch panel is first left nothing may be run, whatever the base screen enabled.
    HabilitaBotoes();
}

void TfrmContMatPrim::NetContMatPrimBeforeConnect(ore::host::TNetConnection& Sender) {
    // Read from the session at each connection, so a reconnect picks up the current values.
    Sender.setHost(ore::host::WebURL());
    Sender.setPort(ore::host::WebPort());
}

void TfrmContMatPrim::FormActivate(QObject* Sender) {
    update();
    // The rest is first-time set-up. Run again, it would overwrite the branch the user has chosen
    // each time the window came to the front.
    if (!boPrimVez) return;
    medCdFilial->setText(ore::host::FiliProc());
    // Written after the code, because setting the code runs medCdFilialChange; the name put here
    // is then the one that stays.
    edtNmFilial->setText(ore::host::NomeFiliProc());
    if (ore::host::ModuFili()) {
        // The focus is moved to the grid before the branch controls are disabled, since Qt would
        // otherwise move it on by itself from a disabled widget. It ends on the start date, the
        // first field left to fill in.
        dbgPadrao->setFocus();
        medCdFilial->setEnabled(false);
        lblFilial->setEnabled(false);
        btnFilial->setEnabled(false);
        depDtInicial->setFocus();
    } else {
        medCdFilial->setFocus();
    }
    // Gives the product code in these lists the same picture that the raw-material grid applies
    // when it draws the code.
    for (ClientDataSet* cds : {cdsErroProdZero, cdsMateriaPrima, cdsProduto, cdsNRetiEst, cdsRetiQtEst,
                               cdsRetiCompEst, cdsProdSemAlmox, cdsProdIna})
        cds->fieldByName(QStringLiteral("CDARVPROD")).setEditMask(ore::host::DBPict(0));
    // Cleared last, so a failure above leaves the set-up to be tried again at the next activation.
    boPrimVez = false;
}

void TfrmContMatPrim::FormClose(QObject* Sender) {
    // First, because Sim needs the connection that is closed below, and Cancelar throws, which
    // leaves the screen open and connected.
    perguntaAlteracoes();
    // From here IniProc builds a new screen instead of showing this one, even if this one has not
    // been destroyed yet.
    boStCriado = false;
    NetContMatPrim->setConnected(false);
    TfrmPadraoGrid::FormClose(Sender);
}

// Quantities posted or being typed and not saved yet are not dropped without a word when the screen
// or the shell closes, or the lists close for the branch panel: Sim saves them, Não drops them,
// Cancelar keeps them. Cancelar, or a save that fails, gives the focus back to volta.
void TfrmContMatPrim::perguntaAlteracoes(QWidget* volta) {
    // active is tested first, so a closed list counts as having nothing pending. A row being typed
    // counts even when no change has been posted.
    auto pendente = [](ClientDataSet* cds) {
        return cds->active() && (cds->inEditMode() || cds->changeCount() > 0);
    };
    if (!pendente(cdsProduto) && !pendente(cdsMateriaPrima)) return;
    using namespace ore::host;
    // Held through a QPointer, which turns null if the widget is destroyed in the meantime;
    // without a widget the focus stays where it is.
    const OnFailure devolve([volta = QPointer<QWidget>(volta)] {
        if (volta) volta->setFocus();
    });
    const int resposta = msgMensagensPadroes->ShowMsg(QStringLiteral("Conf"), MsgDlgType::Confirmation,
                                                      mbYes | mbNo | mbCancel, 0);
    // Nothing is undone here: the changes stay in the lists, and it is the caller's closing that
    // drops them.
    if (resposta == mrNo) return;
    // Any answer other than Sim or Não stops the caller, so closing the box without a choice
    // counts as Cancelar.
    if (resposta != mrYes) throw ore::Abort();
    const std::pair<QWidget*, ClientDataSet*> paginas[] = {{tshProduto, cdsProduto},
                                                           {tshMateriaPrima, cdsMateriaPrima}};
    for (const auto& [pagina, cds] : paginas) {
        if (!pendente(cds)) continue;
        // sbtConfirmarClick saves the list of the active page, so the page has to be shown first.
        // If the products fail to save, the exception leaves the raw materials unsent and still
        // pending.
        mostraPagina(pagina);
        sbtConfirmarClick(sbtConfirmar);
    }
}

// --- Unit entry ----------------------------------------------------------------------------------

void IniProc() {
    // Qt stacks override cursors, so this one needs its matching restore below; the work in
    // between runs inside guard so that a failure does not skip it.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ore::host::guard([] {
        // One screen at a time: a second call finds the flag set and just shows the screen that
        // exists.
        if (!boStCriado) {
            frmContMatPrim = new TfrmContMatPrim;
            boStCriado = true;
        }
        // Set before the screen is shown, so the filter dialog already knows whom to call when it
        // is confirmed.
        Cli_ORE08101::AposConfirmar = VerificaAposFiltro;
        frmContMatPrim->showScreen();
    });
    QApplication::restoreOverrideCursor();
}

// Gives the globals their starting values. IniProc needs boStCriado false here, or it would use
// the null pointer instead of creating the screen.
void Initialization() {
    frmContMatPrim = nullptr;
    boStCriado = false;
    boPrimVez = false;
    boPanel = false;
    boInsGrid = false;
}

void Finalization() {
    // No window may outlive the code that drives it.
    if (frmContMatPrim) {
        // Read before the delete, since the screen is needed to find its window.
        QWidget* janela = frmContMatPrim->subWindow();
        // The screen goes before its window: a window deleted first would take its child along and
        // leave this pointer to be deleted twice. The destructor also clears frmContMatPrim.
        // Deleting janela does nothing when there is no window.
        delete frmContMatPrim;
        delete janela;
    }
    // Drops the last selection, so a later start does not inherit it.
    Filtro = TFiltro{};
    // The filter dialog must not keep a pointer to a function of this unit once the unit is
    // finished.
    Cli_ORE08101::AposConfirmar = nullptr;
}

}  // namespace Cli_ORE08100
