#include "shellstatus.h"

#include "serverstatus.h"
#include "session.h"

#include <widgets/maskedit.h>

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTimer>

namespace ore::host {

namespace {

QString codeOf(const QLineEdit* edit) {
    if (const auto* masked = qobject_cast<const ore::widgets::MaskEdit*>(edit)) return masked->text();
    return edit->text().trimmed();
}

}  // namespace

ShellStatus::ShellStatus(QStatusBar* bar, QMdiArea* area, ServerMonitor* monitor)
    : QObject(bar), m_area(area), m_monitor(monitor) {
    lblOperador = new QLabel(QStringLiteral("Operador: %1").arg(session().operatorCode), bar);
    lblOperador->setObjectName(QStringLiteral("lblOperador"));
    lblFilial = new QLabel(bar);
    lblFilial->setObjectName(QStringLiteral("lblFilial"));
    lblFilial->setTextFormat(Qt::PlainText);
    lblServidor = new QLabel(bar);
    lblServidor->setObjectName(QStringLiteral("lblServidor"));
    bar->addWidget(lblOperador);
    bar->addWidget(lblFilial, 1);
    bar->addPermanentWidget(lblServidor);
    if (area) connect(area, &QMdiArea::subWindowActivated, this, &ShellStatus::follow);
    if (m_monitor) connect(m_monitor, &ServerMonitor::stateChanged, this, &ShellStatus::showServer);
    showBranch();
    showServer();
}

// The branch fields are the screens' own: a screen that has them is followed while it is the active
// one; the others leave the session's branch shown.
void ShellStatus::follow(QMdiSubWindow* window) {
    // The area tells of no active screen also while a dialog of that screen has the focus; the screen
    // in front is still the one worked on.
    if (!window && m_area) window = m_area->currentSubWindow();
    disconnect(m_codeConn);
    disconnect(m_nameConn);
    disconnect(m_goneConn);
    m_code = nullptr;
    m_name = nullptr;
    if (window && window->widget()) {
        m_code = window->widget()->findChild<QLineEdit*>(QStringLiteral("medCdFilial"));
        m_name = window->widget()->findChild<QLineEdit*>(QStringLiteral("edtNmFilial"));
    }
    if (m_code) {
        m_codeConn = connect(m_code, &QLineEdit::textChanged, this, &ShellStatus::showBranch);
        // A screen that closes may still be the area's current one when the area says so; once it
        // is gone the next one (or the session) is shown.
        m_goneConn = connect(m_code, &QObject::destroyed, this,
                             [this]() { QTimer::singleShot(0, this, [this]() { follow(nullptr); }); });
    }
    if (m_name) m_nameConn = connect(m_name, &QLineEdit::textChanged, this, &ShellStatus::showBranch);
    showBranch();
}

void ShellStatus::showBranch() {
    QString code = session().branch;
    QString name = session().branchName;
    if (m_code) {
        code = codeOf(m_code);
        name = m_name ? m_name->text().trimmed() : QString();
    }
    lblFilial->setText(QStringLiteral("Filial: %1 %2").arg(code, name).trimmed());
}

void ShellStatus::showServer() {
    if (!m_monitor) {
        const Session& s = session();
        lblServidor->setText(QStringLiteral("Servidor %1:%2").arg(s.serverHost).arg(s.serverPort));
        return;
    }
    lblServidor->setText(m_monitor->text());
    const char* tip = "";
    switch (m_monitor->state()) {
        case ServerMonitor::State::Reachable:
            tip = "O servidor de aplicação responde.";
            break;
        case ServerMonitor::State::CredentialRefused:
            tip =
                "O servidor de aplicação recusou a credencial do operador: confira o arquivo de token da "
                "configuração.";
            break;
        case ServerMonitor::State::Unreachable:
            tip =
                "O servidor de aplicação não responde: confira se ele está no ar e o endereço da "
                "configuração.";
            break;
        case ServerMonitor::State::Unknown:
            tip = "Consultando o servidor de aplicação.";
            break;
    }
    lblServidor->setToolTip(QString::fromUtf8(tip));
}

}  // namespace ore::host
