#include "shellwindow.h"

#include <host/consist.h>
#include <host/hostui.h>
#include <host/loadbpl.h>
#include <host/session.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>

namespace ore::shell {

ShellWindow::ShellWindow() {
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("ORE — Orçamentos e Encomendas de Eventos"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("mdiPrincipal"));
    m_mdi->setBackground(QColor(96, 120, 150));
    setCentralWidget(m_mdi);

    QMenu* arquivo = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction* sair = arquivo->addAction(QStringLiteral("&Sair"));
    sair->setShortcut(QKeySequence(QStringLiteral("Alt+F4")));
    connect(sair, &QAction::triggered, this, &QWidget::close);

    QMenu* modulos = menuBar()->addMenu(QStringLiteral("Mó&dulos"));
    modulos->setObjectName(QStringLiteral("mnuModulos"));
    QAction* contMatPrim = modulos->addAction(QStringLiteral("Controle de &Matéria Prima"));
    contMatPrim->setObjectName(QStringLiteral("mnuORE08100"));
    connect(contMatPrim, &QAction::triggered, this, [this]() { openModule(QStringLiteral("ORE08100")); });

    QMenu* janela = menuBar()->addMenu(QStringLiteral("&Janela"));
    connect(janela->addAction(QStringLiteral("Em &cascata")), &QAction::triggered, m_mdi,
            &QMdiArea::cascadeSubWindows);
    connect(janela->addAction(QStringLiteral("&Lado a lado")), &QAction::triggered, m_mdi,
            &QMdiArea::tileSubWindows);
    janela->addSeparator();
    connect(janela->addAction(QStringLiteral("&Fechar todas")), &QAction::triggered, m_mdi,
            &QMdiArea::closeAllSubWindows);

    QMenu* ajuda = menuBar()->addMenu(QStringLiteral("Aj&uda"));
    connect(ajuda->addAction(QStringLiteral("&Sobre")), &QAction::triggered, this, []() {
        ore::host::hostUi().showInformation(QStringLiteral(
            "ORE — Orçamentos e Encomendas de Eventos\nMódulo Controle de Matéria Prima (ORE08100)"));
    });

    const ore::host::Session& s = ore::host::session();
    auto* who = new QLabel(QStringLiteral("Operador: %1").arg(s.operatorCode), this);
    auto* where = new QLabel(QStringLiteral("Filial: %1 %2").arg(s.branch, s.branchName).trimmed(), this);
    auto* server = new QLabel(QStringLiteral("Servidor: %1:%2").arg(s.serverHost).arg(s.serverPort), this);
    statusBar()->addWidget(who);
    statusBar()->addWidget(where, 1);
    statusBar()->addPermanentWidget(server);
    resize(1024, 640);
}

bool ShellWindow::openModule(const QString& code) {
    return ore::host::guard([&]() {
        auto entry = reinterpret_cast<void (*)()>(ore::host::moduleSymbol(code, "IniProc"));
        entry();
    });
}

QPixmap ShellWindow::screenshot() const {
    QPixmap shot = const_cast<ShellWindow*>(this)->grab();
    QPainter p(&shot);
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == this || !w->isVisible() || w->windowType() == Qt::ToolTip) continue;
        if (w->windowType() != Qt::Dialog && w->windowType() != Qt::Window && w->windowType() != Qt::Popup)
            continue;
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin;
        if (w->frameGeometry() == w->geometry() && !w->windowTitle().isEmpty()) {
            // No window manager (a virtual display): draw the caption it would have drawn.
            const int h = w->fontMetrics().height() + 8;
            const QRect bar(at.x(), at.y() - h, w->width(), h);
            p.fillRect(bar, QColor(48, 84, 140));
            p.setPen(Qt::white);
            p.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, w->windowTitle());
            p.setPen(QColor(48, 84, 140));
            p.drawRect(QRect(at, w->size()).adjusted(-1, 0, 0, 0));
        }
        p.drawPixmap(at, w->grab());
    }
    return shot;
}

void ShellWindow::closeEvent(QCloseEvent* event) {
    // Every screen gets its own close first; one that refuses keeps the shell open.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* w : m_mdi->subWindowList())
        if (w->isVisible()) {
            event->ignore();
            return;
        }
    event->accept();
}

}  // namespace ore::shell
