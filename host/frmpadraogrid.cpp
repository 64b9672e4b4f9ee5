#include "frmpadraogrid.h"

#include "consist.h"
#include "exportlist.h"
#include "help.h"
#include "icons.h"
#include "loadbpl.h"
#include "messages.h"
#include "pesquisa.h"
#include "workplace.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/field.h>
#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/keyhooks.h>
#include <widgets/pagecontrol.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

namespace ore::host {

namespace {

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

QFrame* separator(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Sunken);
    f->setFixedWidth(6);
    return f;
}

}  // namespace

TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent) : QWidget(parent) {
    buildUi();
}

TfrmPadraoGrid::~TfrmPadraoGrid() {
    // The data sets may be children of the derived screen and die after the name display.
    for (auto& c : m_nameConn) disconnect(c);
}

void TfrmPadraoGrid::buildUi() {
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    msgPadrao = new TMessages(QStringLiteral("msgPadrao"), {}, this);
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

    // Menus
    mnuPrincipal = new QMenuBar(this);
    mnuPrincipal->setObjectName(QStringLiteral("mnuPrincipal"));
    mnuPrincipal->setNativeMenuBar(false);
    mnuOperacao = mnuPrincipal->addMenu(QStringLiteral("&Operação"));
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuManutencao = mnuPrincipal->addMenu(QStringLiteral("&Manutenção"));
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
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
    mnuIncluir = item(mnuManutencao, "mnuIncluir", QStringLiteral("&Incluir"));
    mnuAlterar = item(mnuManutencao, "mnuAlterar", QStringLiteral("&Alterar"));
    mnuExcluir = item(mnuManutencao, "mnuExcluir", QStringLiteral("E&xcluir"));
    mnuManutencao->addSeparator();
    mnuConfirmar = item(mnuManutencao, "mnuConfirmar", QStringLiteral("C&onfirmar"));
    mnuCancelar = item(mnuManutencao, "mnuCancelar", QStringLiteral("&Cancelar"));
    m_layout->setMenuBar(mnuPrincipal);

    // Toolbar
    panToolBar = new QFrame(this);
    panToolBar->setObjectName(QStringLiteral("panToolBar"));
    panToolBar->setFrameShape(QFrame::StyledPanel);
    m_toolLayout = new QHBoxLayout(panToolBar);
    m_toolLayout->setContentsMargins(2, 2, 2, 2);
    m_toolLayout->setSpacing(1);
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
    m_toolInsertAt = m_toolLayout->count();
    m_toolLayout->addWidget(separator(panToolBar));
    for (auto* b : {sbtImprimir, sbtAjuda, sbtSair}) m_toolLayout->addWidget(b);
    m_toolLayout->addStretch(1);
    lblCodTela = new QLabel(panToolBar);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    QFont f = lblCodTela->font();
    f.setBold(true);
    lblCodTela->setFont(f);
    lblCodTela->setContentsMargins(4, 0, 6, 0);
    m_toolLayout->addWidget(lblCodTela);
    m_layout->addWidget(panToolBar);
    m_bodyInsertAt = m_layout->count();

    // Pages and grid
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
    m_layout->addWidget(pgcPadrao, 1);

    // Navigator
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
    lblNome->setTextFormat(Qt::PlainText);
    nav->addWidget(lblNome, 1);
    m_layout->addWidget(panNavegador);
    auto move = [this](void (ore::data::ClientDataSet::*step)()) {
        return [this, step]() {
            if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet()) (ds->*step)();
        };
    };
    sbtPrimeiro->onClick = move(&ore::data::ClientDataSet::first);
    sbtAnterior->onClick = move(&ore::data::ClientDataSet::prior);
    sbtProximo->onClick = move(&ore::data::ClientDataSet::next);
    sbtUltimo->onClick = move(&ore::data::ClientDataSet::last);
    connect(dtsPadrao, &ore::data::DataSource::dataSetChanged, this, [this]() { bindNameDisplay(); });

    // Commands
    wire(sbtIncluir, mnuIncluir, &TfrmPadraoGrid::sbtIncluirClick);
    wire(sbtAlterar, mnuAlterar, &TfrmPadraoGrid::sbtAlterarClick);
    wire(sbtExcluir, mnuExcluir, &TfrmPadraoGrid::sbtExcluirClick);
    wire(sbtProcurar, mnuProcurar, &TfrmPadraoGrid::sbtProcurarClick);
    wire(sbtVerificar, mnuVerificar, &TfrmPadraoGrid::sbtVerificarClick);
    wire(sbtConfirmar, mnuConfirmar, &TfrmPadraoGrid::sbtConfirmarClick);
    wire(sbtCancelar, mnuCancelar, &TfrmPadraoGrid::sbtCancelarClick);
    wire(sbtImprimir, mnuImprimir, &TfrmPadraoGrid::sbtImprimirClick);
    wire(sbtAjuda, nullptr, &TfrmPadraoGrid::sbtAjudaClick);
    wire(sbtSair, mnuSair, &TfrmPadraoGrid::sbtSairClick);

    // Keys: the screen first, then the quote grid, then the control.
    m_keyPreview = new ore::widgets::KeyPreview(this);
    m_keyPreview->hooks.onKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
        FormKeyDown(this, key, mods);
        if (key != 0 && pageKey(key, mods)) key = 0;
        // F1 is the help key of every screen; inside the shell its menu item takes the key first and
        // runs the same command.
        if (key == Qt::Key_F1 && mods == Qt::NoModifier && sbtAjuda->isEnabled()) {
            key = 0;
            sbtAjudaClick(sbtAjuda);
        }
    };
    dbgPadrao->keyHooks.onKeyDown = [this](int& key, Qt::KeyboardModifiers mods) {
        dbgPadraoKeyDown(dbgPadrao, key, mods);
    };
}

void TfrmPadraoGrid::wire(ore::widgets::TButtonFlat* button, QAction* item,
                          void (TfrmPadraoGrid::*handler)(QObject*)) {
    button->onClick = [this, button, handler]() { (this->*handler)(button); };
    if (item) {
        connect(item, &QAction::triggered, this, [this, item, button, handler]() {
            // A menu item runs only what its button would run right now.
            if (!item->isEnabled()) return;
            guard([&]() { (this->*handler)(button); });
        });
        addAction(item);
    }
}

void TfrmPadraoGrid::addToolButton(QWidget* button) {
    button->setParent(panToolBar);
    m_toolLayout->insertWidget(m_toolInsertAt++, button);
}

void TfrmPadraoGrid::addBodyWidget(QWidget* w) {
    w->setParent(this);
    m_layout->insertWidget(m_bodyInsertAt++, w);
}

// --- Name display ---------------------------------------------------------------------------

void TfrmPadraoGrid::setNameField(const QString& fieldName) {
    m_nameField = fieldName;
    bindNameDisplay();
}

void TfrmPadraoGrid::bindNameDisplay() {
    for (auto& c : m_nameConn) disconnect(c);
    if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet()) {
        auto refresh = [this]() { refreshNameDisplay(); };
        m_nameConn[0] = connect(ds, &ore::data::ClientDataSet::cursorMoved, this, refresh);
        m_nameConn[1] = connect(ds, &ore::data::ClientDataSet::reset, this, refresh);
        m_nameConn[2] = connect(ds, &ore::data::ClientDataSet::rowChanged, this, refresh);
        m_nameConn[3] = connect(ds, &QObject::destroyed, lblNome, &QLabel::clear);
    }
    refreshNameDisplay();
}

void TfrmPadraoGrid::refreshNameDisplay() {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    QString text;
    if (ds && !m_nameField.isEmpty() && ds->active() && !ds->isEmpty()) {
        if (ore::data::Field* f = ds->findField(m_nameField)) text = f->displayText();
    }
    lblNome->setText(text);
}

// --- Showing, activation, closing ------------------------------------------------------------

void TfrmPadraoGrid::showScreen() {
    QMdiArea* area = mdiArea();
    if (area && !m_subWindow) {
        QSize wanted = size();
        // A size kept from a larger main window must still fit this one.
        if (keptScreenSize(workplaceName()).isValid() && !area->viewport()->size().isEmpty())
            wanted = wanted.boundedTo(area->viewport()->size());
        m_subWindow = area->addSubWindow(this);
        m_subWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        m_subWindow->setWindowIcon(windowIcon());
        // The screen's size is its window's, frame and title included, as its layout gives it.
        m_subWindow->resize(wanted);
        connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* w) {
            if (w && w == m_subWindow) runActivate();
        });
    }
    if (m_subWindow) {
        m_subWindow->showNormal();
        m_subWindow->raise();
        if (QMdiArea* a = m_subWindow->mdiArea()) a->setActiveSubWindow(m_subWindow);
    } else {
        showNormal();
        raise();
        activateWindow();
    }
}

void TfrmPadraoGrid::closeScreen() {
    if (m_subWindow)
        m_subWindow->close();
    else
        close();
}

void TfrmPadraoGrid::runActivate() {
    guard([this]() { FormActivate(this); });
}

void TfrmPadraoGrid::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isWindow() && isActiveWindow() && !m_subWindow)
        runActivate();
    if (event->type() == QEvent::WindowTitleChange && m_subWindow) m_subWindow->setWindowTitle(windowTitle());
}

void TfrmPadraoGrid::closeEvent(QCloseEvent* event) {
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    if (m_closing) {
        event->ignore();
        return;
    }
    m_closing = true;
    guard([this]() { FormClose(this); });
    m_closing = false;
    if (m_closeAccepted) {
        keepWorkplace();
        // A screen that goes away is no exit of the control that had the focus: drop the focus
        // first, or Qt hands it to the next control while hiding and that control's exit rules run
        // on a screen that is closing.
        if (QWidget* fw = QApplication::focusWidget(); fw && (fw == this || isAncestorOf(fw)))
            fw->clearFocus();
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Base handlers --------------------------------------------------------------------------

void TfrmPadraoGrid::FormCreate(QObject*) {
    pgcPadrao->SetActivePage(tshPadrao);
    if (m_subWindow) m_subWindow->setWindowTitle(windowTitle());
    bindNameDisplay();
    for (ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>()) {
        installListCommands(*grid);
        // The grid screens lock a column by the lowest bit of its field's tag: the person cannot
        // change it, so its title sorts.
        grid->lockedColumn = [grid](int column) {
            const ore::data::Field* f = grid->dataModel()->fieldAt(column);
            return f && (f->tag() & 1);
        };
    }
    restoreWorkplace();
    // The derived screen's controls are all built by now.
    ore::widgets::nameControls(this);
}

void TfrmPadraoGrid::FormActivate(QObject*) {}

void TfrmPadraoGrid::FormClose(QObject*) {
    m_closeAccepted = true;
    if (m_subWindow)
        m_subWindow->deleteLater();
    else
        deleteLater();
}

void TfrmPadraoGrid::FormKeyDown(QObject*, int&, Qt::KeyboardModifiers) {}

void TfrmPadraoGrid::dbgPadraoKeyDown(QObject*, int&, Qt::KeyboardModifiers) {}

void TfrmPadraoGrid::sbtIncluirClick(QObject*) {
    if (ore::data::ClientDataSet* ds = dtsPadrao->dataSet(); ds && ds->active()) ds->append();
}

void TfrmPadraoGrid::sbtAlterarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    ds->edit();
}

void TfrmPadraoGrid::sbtExcluirClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    if (msgMensagensPadroes->ShowMsg(QStringLiteral("Excl"), MsgDlgType::Confirmation, mbYes | mbNo, 0) !=
        mrYes)
        return;
    ds->deleteRecord();
}

void TfrmPadraoGrid::sbtProcurarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (!ds || ds->isEmpty()) MensErro(msgMensagensPadroes->Msg(QStringLiteral("SemReg")), true);
    Procura(*ds);
}

void TfrmPadraoGrid::sbtVerificarClick(QObject*) {}

void TfrmPadraoGrid::sbtConfirmarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (ds && ds->inEditMode()) ds->post();
}

void TfrmPadraoGrid::sbtCancelarClick(QObject*) {
    ore::data::ClientDataSet* ds = dtsPadrao->dataSet();
    if (ds && ds->inEditMode()) ds->cancel();
}

void TfrmPadraoGrid::sbtImprimirClick(QObject*) {}

void TfrmPadraoGrid::setHelpTopic(const QString& page, const QString& section) {
    m_helpPage = page;
    m_helpSection = section;
}

void TfrmPadraoGrid::sbtAjudaClick(QObject*) {
    showHelpTopic(m_helpPage, m_helpSection, msgMensagensPadroes->Msg(QStringLiteral("SemAjuda")));
}

void TfrmPadraoGrid::sbtSairClick(QObject*) {
    closeScreen();
}

// --- Workplace and page keys ----------------------------------------------------------------

QString TfrmPadraoGrid::workplaceName() const {
    const QString code = lblCodTela->text().trimmed();
    if (!code.isEmpty()) return code;
    return objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName();
}

void TfrmPadraoGrid::restoreWorkplace() {
    const QString name = workplaceName();
    const QSize kept = keptScreenSize(name);
    if (kept.isValid()) resize(kept);
    for (ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>())
        if (!grid->objectName().isEmpty()) restoreColumns(name, *grid);
}

void TfrmPadraoGrid::keepWorkplace() {
    const QString name = workplaceName();
    const QWidget* frame = m_subWindow ? static_cast<QWidget*>(m_subWindow.data()) : this;
    // A maximised or minimised screen says nothing of the size the person gave it.
    if (!(frame->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)))
        keepScreenSize(name, frame->size());
    for (const ore::widgets::DataGrid* grid : findChildren<ore::widgets::DataGrid*>())
        if (!grid->objectName().isEmpty()) keepColumns(name, *grid);
}

// The page's menu item shows it the way the screen wants pages shown (its checks, its availability);
// a key must not take another way.
QAction* TfrmPadraoGrid::pageItem(QWidget* page) const {
    const QString caption = pgcPadrao->tabText(pgcPadrao->indexOf(page)).remove(u'&');
    QList<QMenu*> menus;
    for (QAction* a : mnuPrincipal->actions())
        if (a->menu()) menus << a->menu();
    while (!menus.isEmpty()) {
        for (QAction* a : menus.takeFirst()->actions()) {
            if (a->menu())
                menus << a->menu();
            else if (!a->isSeparator() && a->text().remove(u'&') == caption)
                return a;
        }
    }
    return nullptr;
}

bool TfrmPadraoGrid::pageKey(int key, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier) || modifiers & (Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool shift = modifiers & Qt::ShiftModifier;
    int step = 0;
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        step = key == Qt::Key_Backtab || shift ? -1 : 1;
    else if ((key == Qt::Key_PageDown || key == Qt::Key_PageUp) && !shift)
        step = key == Qt::Key_PageDown ? 1 : -1;
    else
        return false;
    const int count = pgcPadrao->count();
    const int from = pgcPadrao->currentIndex();
    for (int pass = 1; pass < count; ++pass) {
        const int i = ((from + step * pass) % count + count) % count;
        QWidget* page = pgcPadrao->widget(i);
        if (!pgcPadrao->isTabVisible(i) || !pgcPadrao->pageEnabled(page)) continue;
        QAction* item = pageItem(page);
        if (item && !item->isEnabled()) continue;
        if (item)
            item->trigger();
        else
            pgcPadrao->setCurrentIndex(i);  // as the page's tab would
        break;
    }
    return true;
}

}  // namespace ore::host
