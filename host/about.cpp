/*
 * Builds a dialog whose program and build texts are fixed at construction, while its server line
 * is rewritten as news arrives. The constructor lays out the labels, asks the monitor for a probe
 * and writes a first server line. Later each probed signal sets m_answered and runs showServer
 * again, which picks the wording from that flag and the monitor's state.
 */
#include "about.h"

#include "icons.h"
#include "serverstatus.h"
#include "session.h"

#include <QDate>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace ore::host {

AboutBox::AboutBox(ServerMonitor* monitor, QWidget* parent) : QDialog(parent), m_monitor(monitor) {
    setObjectName(QStringLiteral("frmSobre"));
    setWindowTitle(QStringLiteral("Sobre"));
    setWindowIcon(applicationIcon());
    // Closing the box deletes it, so it must be created with new and its pointer not used after
    // the close.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* picture = new QLabel(this);
    picture->setPixmap(applicationIcon().pixmap(64, 64));
    picture->setAlignment(Qt::AlignTop);
    lblPrograma = new QLabel(QStringLiteral("<b>ORE — Orçamentos e Encomendas de Eventos</b><br>"
                                            "Módulo Controle de Matéria Prima (ORE08100)"),
                             this);
    lblPrograma->setObjectName(QStringLiteral("lblPrograma"));

    const BuildInfo b = buildInfo();
    QString build = QStringLiteral("Versão %1").arg(b.version);
    // A date that is not ISO leaves day empty and its phrase is dropped: version 1.2 with commit
    // abc then reads "Versão 1.2, compilação abc".
    const QDate date = QDate::fromString(b.date, Qt::ISODate);
    const QString day = date.isValid() ? QLocale().toString(date, QLocale::ShortFormat) : QString();
    if (!b.commit.isEmpty()) {
        build += QStringLiteral(", compilação %1").arg(b.commit);
        if (!day.isEmpty()) build += QStringLiteral(" de %1").arg(day);
    } else if (!day.isEmpty()) {
        build += QStringLiteral(", compilada em %1").arg(day);
    }
    lblVersao = new QLabel(build, this);
    lblVersao->setObjectName(QStringLiteral("lblVersao"));
    lblVersao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblServidor = new QLabel(this);
    lblServidor->setObjectName(QStringLiteral("lblServidor"));
    lblServidor->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* texts = new QVBoxLayout;
    texts->addWidget(lblPrograma);
    texts->addSpacing(6);
    texts->addWidget(lblVersao);
    texts->addWidget(lblServidor);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addLayout(texts, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // Connected before probe() so that even an answer given at once is caught. The flag is set
    // before showServer, which reads it; with this as context, the connection ends with the box.
    if (m_monitor) {
        connect(m_monitor, &ServerMonitor::probed, this, [this]() {
            m_answered = true;
            showServer();
        });
        m_monitor->probe();
    }
    showServer();
}

// Rewrites the whole line on each call, so it can run any number of times.
void AboutBox::showServer() {
    if (!m_monitor) {
        lblServidor->setText(QStringLiteral("Servidor de aplicação: não consultado"));
        return;
    }
    QString text =
        QStringLiteral("Servidor de aplicação %1:%2: ").arg(session().serverHost).arg(session().serverPort);
    // Tested before the monitor's state, so a result left from an earlier probe is not shown as
    // this one's answer.
    if (!m_answered)
        text += QStringLiteral("consultando…");
    else if (m_monitor->state() == ServerMonitor::State::Unreachable)
        text += QStringLiteral("sem resposta");
    else if (m_monitor->serverVersion().isEmpty())
        text += QStringLiteral("versão não informada");
    else
        text += QStringLiteral("versão %1").arg(m_monitor->serverVersion());
    lblServidor->setText(text);
}

}  // namespace ore::host
