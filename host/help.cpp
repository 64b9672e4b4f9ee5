/*
 * Shows the guide's HTML pages in a single help window. A request goes from showHelpTopic to
 * showHelp, which has helpUrl turn page and section into a file address and hands that to
 * HelpWindow::open. The folder override and the pointer to the open window are shared by the whole
 * program. An empty address means that the page file is missing: the window is then left as it is,
 * and showHelpTopic tells the person through hostUi().
 */
#include "help.h"

#include "helpanchor.h"
#include "hostui.h"
#include "icons.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace ore::host {

namespace {

QString g_folder;
// Becomes null by itself when the window dies, whether the reader closed it or its owner took it
// along, so showHelp can test it at any time.
QPointer<HelpWindow> g_window;

}  // namespace

QString helpFolder() {
    if (!g_folder.isEmpty()) return g_folder;
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/ore/help"));
}

void setHelpFolder(const QString& folder) {
    g_folder = folder;
}

QUrl helpUrl(const QString& page, const QString& section) {
    const QString file = QDir(helpFolder()).filePath(page + QStringLiteral(".html"));
    if (!QFileInfo(file).isFile()) return {};
    QUrl url = QUrl::fromLocalFile(file);
    // Section "3. O filtro" of page "relatorio" ends in relatorio.html#3-o-filtro: helpAnchor
    // drops the full stop and turns spaces into hyphens. Whether the page has that heading is not
    // checked.
    if (!section.isEmpty()) url.setFragment(helpAnchor(section));
    return url;
}

QString helpMissingText() {
    return QStringLiteral("A ajuda não foi encontrada em %1.").arg(QDir::toNativeSeparators(helpFolder()));
}

bool showHelp(const QString& page, const QString& section) {
    const QUrl url = helpUrl(page, section);
    if (url.isEmpty()) return false;
    // A modal dialog keeps input from every window but its own children.
    QWidget* owner = QApplication::activeModalWidget();
    // The owner is given only at construction, so a change of modal dialog means a new window, and
    // the old one's back history is lost. The delete clears g_window, which makes the next line
    // build the replacement.
    if (g_window && g_window->parentWidget() != owner) delete g_window.data();
    if (!g_window) g_window = new HelpWindow(owner);
    g_window->open(url);
    return true;
}

void showHelpTopic(const QString& page, const QString& section, const QString& noHelpText) {
    if (page.isEmpty())
        hostUi().showInformation(noHelpText);
    else if (!showHelp(page, section))
        hostUi().showInformation(helpMissingText());
}

HelpWindow* HelpWindow::current() {
    return g_window.data();
}

// Qt::Window keeps this a separate window even with an owner; without the flag it would be drawn
// inside the dialog.
HelpWindow::HelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("frmAjuda"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ajuda"));
    setWindowIcon(applicationIcon());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("tbrAjuda"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    browser = new QTextBrowser(this);
    browser->setObjectName(QStringLiteral("brwAjuda"));
    browser->setOpenExternalLinks(true);
    actVoltar = bar->addAction(commandIcon(QStringLiteral("voltar")), QStringLiteral("&Voltar"));
    actVoltar->setShortcut(QKeySequence::Back);
    actAvancar = bar->addAction(commandIcon(QStringLiteral("avancar")), QStringLiteral("&Avançar"));
    actAvancar->setShortcut(QKeySequence::Forward);
    actInicio = bar->addAction(commandIcon(QStringLiteral("inicio")), QStringLiteral("&Início"));
    bar->addSeparator();
    actNavegador =
        bar->addAction(commandIcon(QStringLiteral("navegador")), QStringLiteral("Abrir no &navegador"));
    actNavegador->setToolTip(
        QStringLiteral("Abre esta página no navegador do sistema, para imprimir ou buscar"));
    // A new browser has no history; from here on its own signals switch both actions.
    actVoltar->setEnabled(false);
    actAvancar->setEnabled(false);
    connect(actVoltar, &QAction::triggered, browser, &QTextBrowser::backward);
    connect(actAvancar, &QAction::triggered, browser, &QTextBrowser::forward);
    connect(browser, &QTextBrowser::backwardAvailable, actVoltar, &QAction::setEnabled);
    connect(browser, &QTextBrowser::forwardAvailable, actAvancar, &QAction::setEnabled);
    // Goes to the top of the page being read, not to a fixed first page: guia.html#3-o-filtro
    // becomes guia.html.
    connect(actInicio, &QAction::triggered, this, [this]() {
        QUrl top = browser->source();
        top.setFragment(QString());
        browser->setSource(top);
        browser->verticalScrollBar()->setValue(0);
    });
    connect(actNavegador, &QAction::triggered, this,
            [this]() { QDesktopServices::openUrl(browser->source()); });
    connect(browser, &QTextBrowser::sourceChanged, this, [this]() {
        const QString title = browser->documentTitle();
        setWindowTitle(title.isEmpty() ? QStringLiteral("Ajuda") : QStringLiteral("Ajuda — %1").arg(title));
    });
    // Has no button, so it must be added to the window for Esc to work. Closing also deletes the
    // window, because of WA_DeleteOnClose.
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    layout->addWidget(bar);
    layout->addWidget(browser, 1);
    resize(920, 680);
}

void HelpWindow::open(const QUrl& url) {
    // Shown first: the page is laid out for the window's width, and a section is found on that layout.
    show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    // Read before setSource replaces it. Both addresses lose their fragment, so that going from
    // guia.html#3-o-filtro to guia.html counts as the same page and scrolls to the top.
    QUrl page = browser->source();
    page.setFragment(QString());
    QUrl wanted = url;
    wanted.setFragment(QString());
    browser->setSource(url);
    // The same page again only scrolls, and a section asked for once more while the reader is
    // elsewhere must come back to its heading.
    if (!url.fragment().isEmpty())
        browser->scrollToAnchor(url.fragment());
    else if (page == wanted)
        browser->verticalScrollBar()->setValue(0);
}

}  // namespace ore::host
