/*
 * Builds the main window: the menus, an MDI area where module screens live, and a status bar fed
 * by a server monitor. Menu entries, the --open option and scripted steps all reach a module
 * through openModule, which calls the module's entry procedure under the host's guard. Window
 * geometry is read at the end of construction and written back in closeEvent, both times through a
 * file chosen by the session's operator code, so the session has to be set before the window
 * exists. The screenshot is composed by hand, painting the other visible top-level windows over
 * the shell's own picture.
 */
#include "shellwindow.h"

#include <host/about.h>
#include <host/consist.h>
#include <host/frmpadraogrid.h>
#include <host/help.h>
#include <host/hostui.h>
#include <host/icons.h>
#include <host/loadbpl.h>
#include <host/serverstatus.h>
#include <host/session.h>
#include <host/shellstatus.h>
#include <widgets/buttonflat.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

namespace ore::shell {

namespace {

// Where and how the operator left the main window: one file per operator, beside the saved filter
// options, so that two people sharing an account of the machine each get their own window back.
QString windowStateFile() {
    QString code = ore::host::session().operatorCode;
    // The code becomes a file name, so each character outside letters, digits, "_" and "-" turns
    // into "_": "ana/01" is kept in janela/ana_01.ini. An empty code uses padrao.ini.
    code.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    if (code.isEmpty()) code = QStringLiteral("padrao");
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("janela/%1.ini").arg(code));
}

}  // namespace

ShellWindow::ShellWindow() {
    setObjectName(QStringLiteral("frmPrincipal"));
    // The window system adds the application's name ("— ORE") itself.
    setWindowTitle(QStringLiteral("Orçamentos e Encomendas de Eventos"));
    QApplication::setWindowIcon(ore::host::applicationIcon());
    setWindowIcon(ore::host::applicationIcon());
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    m_mdi->setBackground(QColor(96, 120, 150));
    m_mdi->setAccessibleName(QStringLiteral("Área de trabalho"));
    setCentralWidget(m_mdi);
    using ore::host::commandIcon;

    QMenu* arquivo = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction* sair = arquivo->addAction(commandIcon(QStringLiteral("sair")), QStringLiteral("&Sair"));
    sair->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    // Goes through close() rather than ending the application, so closeEvent can still ask the
    // screens and save the geometry.
    connect(sair, &QAction::triggered, this, &QWidget::close);

    QMenu* modulos = menuBar()->addMenu(QStringLiteral("Mó&dulos"));
    modulos->setObjectName(QStringLiteral("mnuModulos"));
    QAction* contMatPrim =
        modulos->addAction(ore::host::applicationIcon(), QStringLiteral("Controle de &Matéria Prima"));
    // Script steps find controls by object name: "trigger:mnuORE08100" runs this entry. Renaming
    // it breaks such scripts, and the same holds for the other named entries.
    contMatPrim->setObjectName(QStringLiteral("mnuORE08100"));
    connect(contMatPrim, &QAction::triggered, this, [this]() { openModule(QStringLiteral("ORE08100")); });

    QMenu* janela = menuBar()->addMenu(QStringLiteral("&Janela"));
    connect(janela->addAction(commandIcon(QStringLiteral("janelas-cascata")), QStringLiteral("Em &cascata")),
            &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    connect(janela->addAction(commandIcon(QStringLiteral("janelas-lado")), QStringLiteral("&Lado a lado")),
            &QAction::triggered, m_mdi, &QMdiArea::tileSubWindows);
    janela->addSeparator();
    connect(janela->addAction(commandIcon(QStringLiteral("janelas-fechar")), QStringLiteral("&Fechar todas")),
            &QAction::triggered, m_mdi, &QMdiArea::closeAllSubWindows);

    QMenu* ajuda = menuBar()->addMenu(QStringLiteral("Aj&uda"));
    ajuda->setObjectName(QStringLiteral("mnuAjuda"));
    QAction* guia =
        ajuda->addAction(commandIcon(QStringLiteral("ajuda")), QStringLiteral("&Ajuda desta tela"));
    guia->setObjectName(QStringLiteral("mnuAjudaTela"));
    guia->setShortcut(QKeySequence(Qt::Key_F1));
    connect(guia, &QAction::triggered, this, &ShellWindow::helpForActiveScreen);
    QAction* guiaInicio =
        ajuda->addAction(commandIcon(QStringLiteral("guia")), QStringLiteral("&Guia do usuário"));
    guiaInicio->setObjectName(QStringLiteral("mnuGuia"));
    connect(guiaInicio, &QAction::triggered, this, [this]() { openHelp(QStringLiteral("guia")); });
    QAction* guiaRelatorio =
        ajuda->addAction(commandIcon(QStringLiteral("imprimir")), QStringLiteral("Guia do &relatório"));
    guiaRelatorio->setObjectName(QStringLiteral("mnuGuiaRelatorio"));
    connect(guiaRelatorio, &QAction::triggered, this, [this]() { openHelp(QStringLiteral("relatorio")); });
    ajuda->addSeparator();
    QAction* sobre = ajuda->addAction(commandIcon(QStringLiteral("sobre")), QStringLiteral("&Sobre"));
    sobre->setObjectName(QStringLiteral("mnuSobre"));
    connect(sobre, &QAction::triggered, this, &ShellWindow::showAbout);

    // The monitor comes first because the status bar helper takes it, and it starts only once that
    // helper exists.
    m_server = new ore::host::ServerMonitor(this);
    m_status = new ore::host::ShellStatus(statusBar(), m_mdi, m_server);
    m_server->start();
    // The size for a first run: with nothing saved, the restore calls get empty arrays and change
    // nothing.
    resize(1024, 640);
    const QSettings saved(windowStateFile(), QSettings::IniFormat);
    restoreGeometry(saved.value(QStringLiteral("janela/geometria")).toByteArray());
    restoreState(saved.value(QStringLiteral("janela/estado")).toByteArray());
}

void ShellWindow::openHelp(const QString& page, const QString& section) {
    if (!ore::host::showHelp(page, section))
        ore::host::hostUi().showInformation(ore::host::helpMissingText());
}

// The screen in front answers for itself (its own section, or that it has none); with none in front
// the guide opens at its start.
void ShellWindow::helpForActiveScreen() {
    QMdiSubWindow* w = m_mdi->activeSubWindow();
    // No subwindow counts as active while the active window is outside the MDI area;
    // currentSubWindow still gives the last one used.
    if (!w) w = m_mdi->currentSubWindow();
    if (auto* screen = w ? qobject_cast<ore::host::TfrmPadraoGrid*>(w->widget()) : nullptr) {
        // Clicking the screen's own button runs whatever that screen attached to it. When the
        // button is missing or disabled nothing opens, not even the general guide.
        if (screen->sbtAjuda && screen->sbtAjuda->isEnabled()) screen->sbtAjuda->click();
        return;
    }
    openHelp(QStringLiteral("guia"));
}

void ShellWindow::showAbout() {
    // open() returns at once, so the box must be on the heap; as a child of this window it is
    // freed with it at the latest.
    auto* box = new ore::host::AboutBox(m_server, this);
    box->open();
}

ShellWindow::~ShellWindow() = default;

bool ShellWindow::openModule(const QString& code) {
    return ore::host::guard([&]() {
        // The cast is unchecked: IniProc has to take no arguments and return nothing. Lookup and
        // call both sit inside guard, whose result tells the caller whether the module opened.
        auto entry = reinterpret_cast<void (*)()>(ore::host::moduleSymbol(code, "IniProc"));
        entry();
    });
}

QPixmap ShellWindow::screenshot() const {
    // grab() is not const, hence the cast. It holds only this window and its children, so dialogs
    // and popups are added below.
    QPixmap shot = const_cast<ShellWindow*>(this)->grab();
    QPainter p(&shot);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->windowType() == Qt::ToolTip) continue;
        if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Window && w->windowType() != Qt::Popup)
            continue;
        // Positions become relative to this window's top left corner: with the shell at (100, 50),
        // a dialog at (300, 200) is painted at (200, 150).
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin;
        if (w->frameGeometry() == w->geometry() && !w->windowTitle().isEmpty()) {
            // No window manager (a virtual display): draw the caption it would have drawn.
            const int h = w->fontMetrics().height() + 8;
            // The bar sits above the content, not over it: with a font height of 17, h is 25, and
            // a dialog painted at y 150 gets its caption on rows 125 to 149.
            const QRect bar(at.x(), at.y() - h, w->width(), h);
            p.fillRect(bar, QColor(48, 84, 140));
            p.setPen(Qt::white);
            p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
            p.setPen(QColor(48, 84, 140));
            // The outline falls just outside the content: for a width of 400 at x 200 the sides
            // are at 199 and 600. Its top edge lies on the first content row, so the window's
            // picture has to be painted after it.
            p.drawRect(QRect(at, w->size()).adjusted(-1, 0, 0, 0));
        }
        p.drawPixmap(at, w->grab());
    }
    return shot;
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    // Every screen gets its own close first; one that refuses keeps the shell open.
    m_mdi->closeAllSubWindows();
    // A closed subwindow may still be listed, but hidden, so visibility is what tells a refusal.
    // Returning here also leaves the saved geometry as it was.
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (w->isVisible()) {
            event->ignore();
            return;
        }
    // Same file and keys as the constructor reads; a change to either must be made in both places.
    QSettings saved(windowStateFile(), QSettings::IniFormat);
    saved.setValue(QStringLiteral("janela/geometria"), saveGeometry());
    saved.setValue(QStringLiteral("janela/estado"), saveState());
    event->accept();
}

}  // namespace ore::shell
