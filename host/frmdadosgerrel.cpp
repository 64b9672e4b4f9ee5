#include "frmdadosgerrel.h"

#include "consist.h"
#include "messages.h"
#include "stationreports.h"

#include <report/reportdesigner.h>

#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace ore::host {

namespace {

// A picture button of the command panel. It takes no focus, so it has a key, which its hint tells;
// the hint without the key is its accessible name.
ore::widgets::TButtonFlat* comando(QWidget* parent, const char* name, const QString& hint, const QIcon& icon,
                                   const QKeySequence& key) {
    auto* b = new ore::widgets::TButtonFlat(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setHint(QStringLiteral("%1 (%2)").arg(hint, key.toString(QKeySequence::PortableText)));
    if (key != QKeySequence(Qt::Key_Escape)) b->setShortcut(key);  // Esc: the dialog's own reject
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(44, 28);
    return b;
}

QLabel* codigo(QWidget* parent, const char* name) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignCenter);
    QFont f = l->font();
    f.setBold(true);
    // Seven tenths of the inherited size: 10 points become 7.
    f.setPointSizeF(f.pointSizeF() * 0.7);
    l->setFont(f);
    return l;
}

}  // namespace

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : QDialog(parent) {
    setModal(true);
    msgPadrao = new TMessages(QStringLiteral("msgPadrao"), {}, this);
    rpddPadrao = new ore::report::TReportDesignerDialog(stationReports(), this);
    rpddPadrao->setObjectName(QStringLiteral("rpddPadrao"));
    rpddPadrao->Messages = [catalogue = QPointer<TMessages>(msgPadrao)](const QString& key) {
        return catalogue ? catalogue->Msg(key) : QString();
    };
    rpddPadrao->Owner = this;

    // Fixed geometry: a derived screen places its controls inside grbDadosRel and sets its size.
    grbDadosRel = new QGroupBox(this);
    grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
    panRelat = new QFrame(grbDadosRel);
    panRelat->setObjectName(QStringLiteral("panRelat"));
    panRelat->setFrameShape(QFrame::StyledPanel);
    cbbReportNames = new QComboBox(panRelat);
    cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
    // Qt calls a combo box by its chosen item on Linux; the description says what it chooses.
    cbbReportNames->setAccessibleName(QStringLiteral("Modelo do relatório"));
    cbbReportNames->setAccessibleDescription(QStringLiteral("Modelo do relatório"));

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    auto* menu = new QVBoxLayout(panMenu);
    menu->setContentsMargins(1, 3, 1, 3);
    menu->setSpacing(2);
    sbtPrint =
        comando(panMenu, "sbtPrint", QStringLiteral("Imprimir"),
                style()->standardIcon(QStyle::SP_DialogApplyButton), QKeySequence(Qt::CTRL | Qt::Key_P));
    sbtPreview = comando(panMenu, "sbtPreview", QStringLiteral("Visualizar"),
                         style()->standardIcon(QStyle::SP_FileDialogContentsView),
                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P));
    sbtSalvarComo = comando(panMenu, "sbtSalvarComo", QStringLiteral("Salvar como"),
                            style()->standardIcon(QStyle::SP_DialogSaveButton),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    sbtSair = comando(panMenu, "sbtSair", QStringLiteral("Sair"),
                      style()->standardIcon(QStyle::SP_DialogCloseButton), QKeySequence(Qt::Key_Escape));
    for (auto* b : {sbtPrint, sbtPreview, sbtSalvarComo, sbtSair}) menu->addWidget(b, 0, Qt::AlignHCenter);
    menu->addStretch(1);
    lblCodRel = codigo(panMenu, "lblCodRel");
    lblCodTela = codigo(panMenu, "lblCodTela");
    menu->addWidget(lblCodRel);
    menu->addWidget(lblCodTela);

    sbtPrint->onClick = [this] { runCommand(&TfrmDadosGerRel::sbtPrintClick, sbtPrint); };
    sbtPreview->onClick = [this] { runCommand(&TfrmDadosGerRel::sbtPreviewClick, sbtPreview); };
    sbtSalvarComo->onClick = [this] { runCommand(&TfrmDadosGerRel::sbtSalvarComoClick, sbtSalvarComo); };
    sbtSair->onClick = [this] { reject(); };
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

// The handler is a pointer to a virtual method, so the call reaches the override of the derived
// screen.
void TfrmDadosGerRel::runCommand(void (TfrmDadosGerRel::*handler)(QObject*), QObject* sender) {
    guard([&] { (this->*handler)(sender); });
}

void TfrmDadosGerRel::loadReportNames(int select) {
    // Read before clear(), which resets the index. With select at -1 and index 2 selected, a new
    // list of four names keeps 2, a list of two falls back to 0, and an empty one gives -1.
    const int before = cbbReportNames->currentIndex();
    cbbReportNames->clear();
    cbbReportNames->addItems(rpddPadrao->reportNames());
    const int want = select >= 0 ? select : before;
    cbbReportNames->setCurrentIndex(want >= 0 && want < cbbReportNames->count() ? want
                                    : cbbReportNames->count() > 0               ? 0
                                                                                : -1);
}

void TfrmDadosGerRel::FormCreate(QObject*) {
    rpddPadrao->setReportCode(lblCodRel->text());
    loadReportNames(0);
    // The derived screen's controls are all built by now.
    ore::widgets::nameControls(this);
}

void TfrmDadosGerRel::FormActivate(QObject*) {}

void TfrmDadosGerRel::FormClose(QObject*) {
    // Deletion waits for the event loop, so done() or closeEvent() can still finish on this
    // object. The dialog must therefore be created with new, and an override that wants this
    // disposal has to call the base.
    deleteLater();
}

void TfrmDadosGerRel::sbtPrintClick(QObject*) {
    rpddPadrao->Print(cbbReportNames->currentIndex());
}

void TfrmDadosGerRel::sbtPreviewClick(QObject*) {
    rpddPadrao->Preview(cbbReportNames->currentIndex());
}

void TfrmDadosGerRel::sbtSalvarComoClick(QObject*) {
    const int novo = rpddPadrao->SaveAs(cbbReportNames->currentIndex());
    // A negative result leaves the list alone; otherwise it is read again, so that the copy
    // appears and is selected.
    if (novo >= 0) loadReportNames(novo);
}

// --- Opening and closing --------------------------------------------------------------------

// The first showing is the first activation: running it there gives it a fixed place before any
// input, whatever the window system does with activation. Later activations (after a message box
// or the preview closes) come from the window system; the window system's own activation of the
// first showing is that same first one, so only an activation that follows a deactivation counts.
void TfrmDadosGerRel::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!m_shown) {
        // Set before the handler, so a show event arriving while it runs does not start it again.
        m_shown = true;
        m_deactivated = false;
        guard([this] { FormActivate(this); });
    }
}

bool TfrmDadosGerRel::event(QEvent* e) {
    const bool r = QDialog::event(e);
    if (e->type() == QEvent::WindowDeactivate && m_shown) m_deactivated = true;
    // A message box opened by FormActivate itself deactivates and reactivates this window;
    // m_activating keeps that from calling the handler in a loop. After FormClose has run, no
    // activation reaches the screen any more.
    if (e->type() == QEvent::WindowActivate && m_shown && m_deactivated && !m_activating && !m_closeHandled) {
        m_deactivated = false;
        m_activating = true;
        guard([this] { FormActivate(this); });
        m_activating = false;
    }
    return r;
}

void TfrmDadosGerRel::runFormClose() {
    // Closing by the window's own button passes here twice: QDialog::closeEvent rejects a visible
    // dialog, which calls done(), and closeEvent below then calls again.
    if (m_closeHandled) return;
    m_closeHandled = true;
    guard([this] { FormClose(this); });
}

void TfrmDadosGerRel::done(int result) {
    // FormClose runs while the dialog is still showing and before its result is set.
    runFormClose();
    QDialog::done(result);
}

void TfrmDadosGerRel::closeEvent(QCloseEvent* e) {
    QDialog::closeEvent(e);
    // Covers a close that did not go through done(), such as that of a hidden dialog. An ignored
    // event means the dialog stays open, so FormClose must not run.
    if (e->isAccepted()) runFormClose();
}

}  // namespace ore::host
