#pragma once

#include "hostexport.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QBoxLayout;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMdiSubWindow;
class QMenu;
class QMenuBar;
class QVBoxLayout;

namespace ore::data {
class DataSource;
}
namespace ore::widgets {
class TButtonFlat;
class DataGrid;
class KeyPreview;
class PageControl;
class StatusNotice;
}  // namespace ore::widgets

namespace ore::host {

class TMessages;

// Base of the grid screens: an MDI child of the host's main window with the toolbar of record
// commands, their menus, a page control whose first page holds the grid over dtsPadrao, and the
// navigator panel below it.
//
// Creation: the base constructor builds the base controls; the derived screen's constructor builds
// its own and then calls FormCreate(this) as its last statement, so that the overrides run (a
// constructor cannot reach them). Showing: showScreen(). Every entry from Qt into the handlers below
// passes through the host guard.
//
// Every data grid of the screen can be copied from and exported, sorts by the titles of the columns
// the person cannot change, and keeps its column arrangement, as the screen keeps its size, for the
// operator's next start. Ctrl+Tab and Ctrl+PgDn (Ctrl+Shift+Tab, Ctrl+PgUp) show the next (previous)
// page that can be used, through the page's menu item when the screen has one of the page's caption.
class ORE_HOST_EXPORT TfrmPadraoGrid : public QWidget {
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr);
    ~TfrmPadraoGrid() override;

    // Shows the screen in the host's MDI area (top-level when the host has none, as in tests),
    // brings it to the front and restores its normal window state.
    void showScreen();
    // The MDI child window holding the screen, or null while not shown in an MDI area.
    QMdiSubWindow* subWindow() const { return m_subWindow; }
    // Closes the screen the way the close command does (FormClose runs).
    void closeScreen();

    // Toolbar: record commands, then the derived screen's buttons, then print, help and close.
    QFrame* panToolBar = nullptr;
    ore::widgets::TButtonFlat* sbtIncluir = nullptr;
    ore::widgets::TButtonFlat* sbtAlterar = nullptr;
    ore::widgets::TButtonFlat* sbtExcluir = nullptr;
    ore::widgets::TButtonFlat* sbtProcurar = nullptr;
    ore::widgets::TButtonFlat* sbtVerificar = nullptr;
    ore::widgets::TButtonFlat* sbtConfirmar = nullptr;
    ore::widgets::TButtonFlat* sbtCancelar = nullptr;
    ore::widgets::TButtonFlat* sbtImprimir = nullptr;
    ore::widgets::TButtonFlat* sbtAjuda = nullptr;
    ore::widgets::TButtonFlat* sbtSair = nullptr;
    // Puts a derived screen's button (or separator) on the toolbar after the ones added before,
    // ahead of print, help and close.
    void addToolButton(QWidget* button);

    // Menus inside the screen. mnuOperacao: mnuProcurar, mnuVerificar, mnuImprimir, separator,
    // mnuSair. mnuManutencao: mnuIncluir, mnuAlterar, mnuExcluir, separator, mnuConfirmar,
    // mnuCancelar. Each item runs the same handler as its button; enabling is the screen's own.
    QMenuBar* mnuPrincipal = nullptr;
    QMenu* mnuOperacao = nullptr;
    QMenu* mnuManutencao = nullptr;
    QAction* mnuIncluir = nullptr;
    QAction* mnuAlterar = nullptr;
    QAction* mnuExcluir = nullptr;
    QAction* mnuProcurar = nullptr;
    QAction* mnuVerificar = nullptr;
    QAction* mnuConfirmar = nullptr;
    QAction* mnuCancelar = nullptr;
    QAction* mnuImprimir = nullptr;
    QAction* mnuSair = nullptr;

    // Body: derived panels go between the toolbar and the page control.
    void addBodyWidget(QWidget* w);
    ore::widgets::PageControl* pgcPadrao = nullptr;
    QWidget* tshPadrao = nullptr;  // first page of pgcPadrao, caption set by the derived screen
    ore::widgets::DataGrid* dbgPadrao = nullptr;
    ore::data::DataSource* dtsPadrao = nullptr;

    // Navigator panel below the pages: first/prior/next/last over dtsPadrao and the name display,
    // which shows one field of the current row. It is also the further control that a screen
    // disables while its own entry panel is active (setEnabled on panNavegador).
    QFrame* panNavegador = nullptr;
    ore::widgets::TButtonFlat* sbtPrimeiro = nullptr;
    ore::widgets::TButtonFlat* sbtAnterior = nullptr;
    ore::widgets::TButtonFlat* sbtProximo = nullptr;
    ore::widgets::TButtonFlat* sbtUltimo = nullptr;
    QLabel* lblNome = nullptr;
    // What the last command did, at the navigator's right; a screen reader says it as it comes.
    ore::widgets::StatusNotice* lblAviso = nullptr;
    void aviso(const QString& text);
    void setNameField(const QString& fieldName);
    const QString& nameField() const { return m_nameField; }
    void refreshNameDisplay();

    QLabel* lblCodTela = nullptr;  // screen code, e.g. setText("ORE08100")

    // Catalogues. msgMensagensPadroes holds the standard texts, among them "Canc".
    TMessages* msgPadrao = nullptr;
    TMessages* msgMensagensPadroes = nullptr;

    // Handlers. A derived screen overrides them and calls the base where its design says.
    virtual void FormCreate(QObject* Sender);    // base: first page shown, name display bound
    virtual void FormActivate(QObject* Sender);  // every activation; base: nothing
    virtual void FormClose(QObject* Sender);     // base: disposes of the screen (call it last)
    // Sees every key pressed in the screen before the control that has the focus; Key = 0 swallows.
    virtual void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    // Keys on dbgPadrao (and its cell editor), after FormKeyDown; Key = 0 swallows. Base: nothing.
    virtual void dbgPadraoKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    virtual void sbtIncluirClick(QObject* Sender);    // base: appends a row to dtsPadrao's data set
    virtual void sbtAlterarClick(QObject* Sender);    // base: edits the current row
    virtual void sbtExcluirClick(QObject* Sender);    // base: asks, then deletes the current row
    virtual void sbtProcurarClick(QObject* Sender);   // base: Procura over dtsPadrao's data set
    virtual void sbtVerificarClick(QObject* Sender);  // base: nothing
    virtual void sbtConfirmarClick(QObject* Sender);  // base: posts a pending edit of dtsPadrao's data set
    virtual void sbtCancelarClick(QObject* Sender);   // base: cancels a pending edit of it
    virtual void sbtImprimirClick(QObject* Sender);   // base: nothing
    virtual void sbtAjudaClick(QObject* Sender);      // base: the help topic (F1 too), or none
    virtual void sbtSairClick(QObject* Sender);       // base: closes the screen

    // The guide's page and section that Ajuda opens (help.h); none set: Ajuda tells that there is no
    // help page.
    void setHelpTopic(const QString& page, const QString& section = {});

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The base controls, in this order (frmpadraogrid_ui.cpp).
    void buildUi();
    void buildCatalogues();  // msgPadrao, msgMensagensPadroes
    void buildMenus();       // mnuPrincipal and its items
    void buildToolBar();     // panToolBar, its buttons and lblCodTela
    void buildPages();       // dtsPadrao, pgcPadrao, tshPadrao, dbgPadrao
    void buildNavigator();   // panNavegador, its buttons and the name display
    void wireCommands();     // buttons and menu items to their handlers
    void wireKeys();         // FormKeyDown, the page keys, F1 and dbgPadraoKeyDown
    QString workplaceName() const;
    void restoreWorkplace();
    void keepWorkplace();
    bool pageKey(int key, Qt::KeyboardModifiers modifiers);
    QAction* pageItem(QWidget* page) const;
    void wire(ore::widgets::TButtonFlat* button, QAction* item, void (TfrmPadraoGrid::*handler)(QObject*));
    void runActivate();
    void bindNameDisplay();

    ore::widgets::KeyPreview* m_keyPreview = nullptr;
    QMetaObject::Connection m_nameConn[4];

    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_toolLayout = nullptr;
    int m_toolInsertAt = 0;
    int m_bodyInsertAt = 0;
    QPointer<QMdiSubWindow> m_subWindow;
    QString m_nameField;
    QString m_helpPage;
    QString m_helpSection;
    bool m_closeAccepted = false;  // the base FormClose ran: the close goes on
    bool m_closing = false;
};

}  // namespace ore::host
