/*
 * Assembles a data-grid window in code: one vertical layout takes the menu bar, a tool strip, a
 * tabbed page holding the grid and a strip for moving between records, and the command buttons are
 * then tied to member handlers. The steps called by buildUi depend on each other, since later ones
 * use widgets, the data source and layout positions that earlier ones store in members. The grid
 * and the record buttons share one data source, so both act on the same data set. A button and its
 * menu item end in the same handler, which receives the button as sender in both cases. Later
 * additions enter the finished layout at two remembered positions.
 */
#include "frmpadraogrid.h"

#include "consist.h"
#include "icons.h"
#include "messages.h"
#include "screenkit.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/keyhooks.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

// The base grid screen's controls, built in the order the keyboard reaches them: menus, toolbar,
// pages and grid, navigator; then the commands and keys that tie them to the handlers.

namespace ore::host {

namespace {

// The parent owns the button. An 18-pixel picture in a fixed 25-pixel square leaves 7 pixels in
// each direction for the frame, so a larger picture needs both sizes changed.
ore::widgets::TButtonFlat* flatButton(QWidget* parent, const char* objectName, const QString& hint,
                                      const QIcon& icon) {
    auto* b = new ore::widgets::TButtonFlat(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setHint(hint);
    b->setIcon(icon);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(25, 25);
    return b;
}

// Makes a new line on each call, because a widget can hold only one place in a layout.
QFrame* separator(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedWidth(6);
    return f;
}

}  // namespace

void TfrmPadraoGrid::buildUi() {
    // Closing the screen only hides it: the object and the member pointers to its controls stay
    // valid until its owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    // The two wiring steps come last because they dereference the buttons, menu items and grid
    // made above them. The toolbar must precede the pages, since it records the position that
    // addBodyWidget later uses.
    buildCatalogues();
    buildMenus();
    buildToolBar();
    buildPages();
    buildNavigator();
    wireCommands();
    wireKeys();
}

void TfrmPadraoGrid::buildCatalogues() {
    msgPadrao = new TMessages(QStringLiteral("msgPadrao"), {}, this);
    // Each entry is a short code, a bar and the text, as in "Excl" before the question about
    // deleting a record. Keep the code and the bar when rewording a message.
    msgMensagensPadroes =
        new TMessages(QStringLiteral("msgMensagensPadroes"),
                      {
                          QStringLiteral("Canc|Deseja cancelar as alterações?"),
                          QStringLiteral("Excl|Deseja excluir este registro?"),
                          QStringLiteral("Conf|Deseja gravar as alterações?"),
                          QStringLiteral("Sair|Há alterações não gravadas. Deseja sair assim mesmo?"),
                          QStringLiteral("SemReg|Não há registro selecionado."),
                          QStringLiteral("SemAjuda|Não há ajuda disponível para esta tela."),
                      },
                      this);
}

void TfrmPadraoGrid::buildMenus() {
    mnuPrincipal = new QMenuBar(this);
    mnuPrincipal->setObjectName(QStringLiteral("mnuPrincipal"));
    // Keeps the menus inside the screen on platforms that would otherwise move them to a global
    // menu bar.
    mnuPrincipal->setNativeMenuBar(false);
    mnuOperacao = mnuPrincipal->addMenu(QStringLiteral("&Operação"));
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuManutencao = mnuPrincipal->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    // The menu owns the action it returns. Items appear in the order of the calls below, so moving
    // a call also moves the item relative to the separators.
    auto item = [](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        // Menu shortcuts of a screen must work while it is the active MDI child only.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        return a;
    };
    mnuProcurar = item(mnuOperacao, "mnuProcurar", QStringLiteral("&Procurar"));
    mnuVerificar = item(mnuOperacao, "mnuVerificar", QStringLiteral("&Verificar"));
    mnuImprimir = item(mnuOperacao, "mnuImprimir", QStringLiteral("&Imprimir"));
    mnuOperacao->addSeparator();
    mnuSair = item(mnuOperacao, "mnuSair", QStringLiteral("&Sair"));
    // The mnemonics in this menu are I, A, X, O and C. Confirmar uses its O, which leaves C to
    // Cancelar; a new item needs a letter of its own.
    mnuIncluir = item(mnuManutencao, "mnuIncluir", QStringLiteral("&Incluir"));
    mnuAlterar = item(mnuManutencao, "mnuAlterar", QStringLiteral("&Alterar"));
    mnuExcluir = item(mnuManutencao, "mnuExcluir", QStringLiteral("E&xcluir"));
    mnuManutencao->addSeparator();
    mnuConfirmar = item(mnuManutencao, "mnuConfirmar", QStringLiteral("C&onfirmar"));
    mnuCancelar = item(mnuManutencao, "mnuCancelar", QStringLiteral("&Cancelar"));
    // A layout keeps its menu bar apart from its items, so this does not add to m_layout->count(),
    // which buildToolBar reads afterwards.
    m_layout->setMenuBar(mnuPrincipal);
}

void TfrmPadraoGrid::buildToolBar() {
    panToolBar = new QFrame(this);
    panToolBar->setObjectName(QStringLiteral("panToolBar"));
    panToolBar->setFrameShape(QFrame::StyledPanel);
    m_toolLayout = new QHBoxLayout(panToolBar);
    m_toolLayout->setContentsMargins(2, 2, 2, 2);
    m_toolLayout->setSpacing(1);
    // commandIcon returns a null icon for a name it has no picture for, so a misspelt name raises
    // no error and just leaves the button without a picture.
    sbtIncluir = flatButton(panToolBar, "sbtIncluir", QStringLiteral("Incluir"),
                            commandIcon(QStringLiteral("incluir")));
    sbtAlterar = flatButton(panToolBar, "sbtAlterar", QStringLiteral("Alterar"),
                            commandIcon(QStringLiteral("alterar")));
    sbtExcluir = flatButton(panToolBar, "sbtExcluir", QStringLiteral("Excluir"),
                            commandIcon(QStringLiteral("excluir")));
    sbtProcurar = flatButton(panToolBar, "sbtProcurar", QStringLiteral("Procurar"),
                             commandIcon(QStringLiteral("procurar")));
    sbtVerificar = flatButton(panToolBar, "sbtVerificar", QStringLiteral("Verificar"),
                              commandIcon(QStringLiteral("verificar")));
    sbtConfirmar = flatButton(panToolBar, "sbtConfirmar", QStringLiteral("Confirmar"),
                              commandIcon(QStringLiteral("confirmar")));
    sbtCancelar = flatButton(panToolBar, "sbtCancelar", QStringLiteral("Cancelar"),
                             commandIcon(QStringLiteral("cancelar")));
    sbtImprimir = flatButton(panToolBar, "sbtImprimir", QStringLiteral("Imprimir"),
                             commandIcon(QStringLiteral("imprimir")));
    sbtAjuda =
        flatButton(panToolBar, "sbtAjuda", QStringLiteral("Ajuda"), commandIcon(QStringLiteral("ajuda")));
    sbtSair = flatButton(panToolBar, "sbtSair", QStringLiteral("Sair"), commandIcon(QStringLiteral("sair")));
    for (auto* b : {sbtIncluir, sbtAlterar, sbtExcluir, sbtProcurar, sbtVerificar, sbtConfirmar, sbtCancelar})
        m_toolLayout->addWidget(b);
    m_toolLayout->addWidget(separator(panToolBar));
    // Seven buttons and one separator are in place, so the position is 8: the first button added
    // later lands between the two separators. It must be read before the second separator is
    // added.
    m_toolInsertAt = m_toolLayout->count();
    m_toolLayout->addWidget(separator(panToolBar));
    for (auto* b : {sbtImprimir, sbtAjuda, sbtSair}) m_toolLayout->addWidget(b);
    // The stretch takes the spare width and pushes the screen code label to the right edge.
    m_toolLayout->addStretch(1);
    lblCodTela = new QLabel(panToolBar);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    ore::host::setBold(lblCodTela, true);
    lblCodTela->setContentsMargins(4, 0, 6, 0);
    m_toolLayout->addWidget(lblCodTela);
    m_layout->addWidget(panToolBar);
    // Only the toolbar is in the layout now, so this is 1, the place directly below it. The pages
    // added next move down when something is inserted there.
    m_bodyInsertAt = m_layout->count();
}

void TfrmPadraoGrid::buildPages() {
    // Must exist before the grid, which is bound to it below, and before buildNavigator, which
    // connects to its signal.
    dtsPadrao = new ore::data::DataSource(QStringLiteral("dtsPadrao"), this);
    pgcPadrao = new ore::widgets::PageControl(this);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    // The tabs keep their captions (their row is called by the page shown, as Qt does); the control
    // is called by what it holds.
    pgcPadrao->setAccessibleName(QStringLiteral("Páginas"));
    tshPadrao = new QWidget(pgcPadrao);
    tshPadrao->setObjectName(QStringLiteral("tshPadrao"));
    auto* pageLayout = new QVBoxLayout(tshPadrao);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    dbgPadrao = new ore::widgets::DataGrid(tshPadrao);
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    dbgPadrao->setDataSource(dtsPadrao);
    pageLayout->addWidget(dbgPadrao);
    pgcPadrao->addPage(tshPadrao, QStringLiteral("Padrão"));
    // With the only stretch factor in this layout, the pages take the spare height while the
    // toolbar and navigator keep theirs.
    m_layout->addWidget(pgcPadrao, 1);
}

void TfrmPadraoGrid::buildNavigator() {
    panNavegador = new QFrame(this);
    panNavegador->setObjectName(QStringLiteral("panNavegador"));
    panNavegador->setFrameShape(QFrame::StyledPanel);
    auto* nav = new QHBoxLayout(panNavegador);
    nav->setContentsMargins(2, 2, 2, 2);
    nav->setSpacing(1);
    sbtPrimeiro = flatButton(panNavegador, "sbtPrimeiro", QStringLiteral("Primeiro"),
                             commandIcon(QStringLiteral("primeiro")));
    sbtAnterior = flatButton(panNavegador, "sbtAnterior", QStringLiteral("Anterior"),
                             commandIcon(QStringLiteral("anterior")));
    sbtProximo = flatButton(panNavegador, "sbtProximo", QStringLiteral("Próximo"),
                            commandIcon(QStringLiteral("proximo")));
    sbtUltimo = flatButton(panNavegador, "sbtUltimo", QStringLiteral("Último"),
                           commandIcon(QStringLiteral("ultimo")));
    for (auto* b : {sbtPrimeiro, sbtAnterior, sbtProximo, sbtUltimo}) nav->addWidget(b);
    lblNome = new QLabel(panNavegador);
    lblNome->setObjectName(QStringLiteral("lblNome"));
    lblNome->setContentsMargins(8, 0, 4, 0);
    // Shows the text literally. With QLabel's automatic format, a name that looks like markup
    // would be rendered as rich text.
    lblNome->setTextFormat(Qt::PlainText);
    nav->addWidget(lblNome, 1);
    lblAviso = new ore::widgets::StatusNotice(panNavegador);
    lblAviso->setObjectName(QStringLiteral("lblAviso"));
    lblAviso->setContentsMargins(4, 0, 8, 0);
    lblAviso->hide();  // until it has something to say
    nav->addWidget(lblAviso);
    m_layout->addWidget(panNavegador);
    // Turns a data set method into a click handler. The data set is looked up at each click, so
    // the buttons follow whichever one the source holds then, and do nothing when it holds none.
    // The inner lambda copies step because move's own call has ended by the time of a click.
    auto move = [this](void (ore::data::ClientDataSet::*step)()) {
        return [this, step]() {
            if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet()) (ds->*step)();
        };
    };
    sbtPrimeiro->onClick = move(&ore::data::ClientDataSet::first);
    sbtAnterior->onClick = move(&ore::data::ClientDataSet::prior);
    sbtProximo->onClick = move(&ore::data::ClientDataSet::next);
    sbtUltimo->onClick = move(&ore::data::ClientDataSet::last);
    // Passing this as the context ends the connection with the screen, so the lambda cannot run on
    // a destroyed one.
    connect(dtsPadrao, &ore::data::DataSource::dataSetChanged, this, [this]() { bindNameDisplay(); });
}

void TfrmPadraoGrid::wireCommands() {
    wire(sbtIncluir, mnuIncluir, &TfrmPadraoGrid::sbtIncluirClick);
    wire(sbtAlterar, mnuAlterar, &TfrmPadraoGrid::sbtAlterarClick);
    wire(sbtExcluir, mnuExcluir, &TfrmPadraoGrid::sbtExcluirClick);
    wire(sbtProcurar, mnuProcurar, &TfrmPadraoGrid::sbtProcurarClick);
    wire(sbtVerificar, mnuVerificar, &TfrmPadraoGrid::sbtVerificarClick);
    wire(sbtConfirmar, mnuConfirmar, &TfrmPadraoGrid::sbtConfirmarClick);
    wire(sbtCancelar, mnuCancelar, &TfrmPadraoGrid::sbtCancelarClick);
    wire(sbtImprimir, mnuImprimir, &TfrmPadraoGrid::sbtImprimirClick);
    // Ajuda has no item in the menus built here, so wire skips the menu part; wireKeys gives it
    // F1.
    wire(sbtAjuda, nullptr, &TfrmPadraoGrid::sbtAjudaClick);
    wire(sbtSair, mnuSair, &TfrmPadraoGrid::sbtSairClick);
}

// The screen sees each key first, then the quote grid, then the control.
void TfrmPadraoGrid::wireKeys() {
    m_keyPreview = new ore::widgets::KeyPreview(this);
    m_keyPreview->hooks.onKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
        FormKeyDown(this, key, mods);
        // The key is a reference, and 0 marks it as taken. pageKey is asked only if FormKeyDown
        // left the key standing, and a key it accepts is zeroed, so the F1 test below no longer
        // matches.
        if (key != 0 && pageKey(key, mods)) key = 0;
        // F1 is the help key of every screen; inside the shell its menu item takes the key first and
        // runs the same command.
        if (key == Qt::Key_F1 && mods == Qt::NoModifier && sbtAjuda->isEnabled()) {
            // Zeroed before the call, so the key already counts as taken while the help handler
            // runs. F1 with a modifier, or with Ajuda disabled, passes on unchanged.
            key = 0;
            sbtAjudaClick(sbtAjuda);
        }
    };
    dbgPadrao->keyHooks.onKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
        dbgPadraoKeyDown(dbgPadrao, key, mods);
    };
}

// Ties one handler to a button and, when item is not null, to a menu item. The menu path runs
// inside guard, because an exception must not escape from a slot into Qt's event loop.
void TfrmPadraoGrid::wire(ore::widgets::TButtonFlat* button, QAction* item,
                          void (TfrmPadraoGrid::*handler)(QObject*)) {
    button->onClick = [this, button, handler]() { (this->*handler)(button); };
    if (item) {
        connect(item, &QAction::triggered, this, [this, item, button, handler]() {
            // A menu item runs only what its button would run right now.
            if (!item->isEnabled()) return;
            guard([&]() { (this->*handler)(button); });
        });
        // The shortcut context set in buildMenus asks for focus inside a widget that holds the
        // action. Adding the action to the screen makes focus on any of its controls count, not
        // just on the menu bar.
        addAction(item);
    }
}

// Needs buildToolBar to have run. The position advances with each call, so buttons keep the order
// of the calls: the first goes to 8, the next to 9. Inserting anything ahead of that position by
// other means would make it stale.
void TfrmPadraoGrid::addToolButton(QWidget* button) {
    button->setParent(panToolBar);
    m_toolLayout->insertWidget(m_toolInsertAt++, button);
}

// Widgets stack downwards in call order between the toolbar and the pages: the first goes to 1,
// the next to 2. They get no stretch, so the pages still take the spare height.
void TfrmPadraoGrid::addBodyWidget(QWidget* w) {
    w->setParent(this);
    m_layout->insertWidget(m_bodyInsertAt++, w);
}

}  // namespace ore::host
