#include "frmfiltropadrao.h"

#include "consist.h"
#include "help.h"
#include "hostui.h"
#include "icons.h"
#include "messages.h"
#include "session.h"

#include <widgets/accessibility.h>
#include <widgets/buttonflat.h>

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QSaveFile>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace ore::host {

namespace {

// Operator codes and screen codes become folder and file names: anything but letters, digits,
// '.', '_' and '-' is replaced, and no name may climb out of the options folder.
QString safeName(const QString& s, const QString& fallback) {
    // Accented letters are letters to Qt as well, so the limit of 128 is what excludes them: "São
    // 1" becomes "S_o_1".
    QString out;
    for (QChar c : s.trimmed())
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('_') ||
                       c == QLatin1Char('-') || c == QLatin1Char('.')
                   ? c
                   : QLatin1Char('_');
    // Dots are allowed inside a name but not at its start: "../x" is first turned into ".._x" and
    // here into "___x", so ".." cannot remain as a folder name.
    for (int i = 0; i < out.size() && out[i] == QLatin1Char('.'); ++i) out[i] = QLatin1Char('_');
    return out.isEmpty() ? fallback : out;
}

ore::widgets::TButtonFlat* sideButton(QWidget* parent, const char* name, const QString& hint,
                                      const QIcon& icon, const QKeySequence& key = {}) {
    // Pictures with hints: the button panel is a narrow strip at the right of the filter. The hint
    // names the button for assistive technology too, and tells its key.
    auto* b = new ore::widgets::TButtonFlat(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setHint(hint);
    if (!key.isEmpty()) b->setShortcut(key);
    b->setIcon(icon);
    b->setIconSize(QSize(20, 20));
    // Five of them and the screen code fit the height of the smallest filter.
    b->setFixedSize(44, 26);
    return b;
}

}  // namespace

TfrmFiltroPadrao::TfrmFiltroPadrao(QWidget* parent) : QDialog(parent) {
    setModal(true);
    msgPadrao = new TMessages(QStringLiteral("msgPadrao"), {}, this);

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    grbFiltroPadrao = new QGroupBox(this);
    grbFiltroPadrao->setObjectName(QStringLiteral("grbFiltroPadrao"));
    outer->addWidget(grbFiltroPadrao, 1);

    panMenu = new QFrame(this);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setFixedWidth(55);
    auto* menuLayout = new QVBoxLayout(panMenu);
    menuLayout->setContentsMargins(1, 3, 1, 3);
    panBotoes = new QFrame(panMenu);
    panBotoes->setObjectName(QStringLiteral("panBotoes"));
    auto* buttons = new QVBoxLayout(panBotoes);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    buttons->setAlignment(Qt::AlignHCenter);
    // Enter, Esc and F1 are the dialog's own keys (keyPressEvent); the options have shortcuts, since
    // none of these buttons takes the focus.
    sbtConfirma = sideButton(panBotoes, "sbtConfirma", QStringLiteral("Confirmar o filtro (Enter)"),
                             commandIcon(QStringLiteral("confirmar")));
    sbtSair = sideButton(panBotoes, "sbtSair", QStringLiteral("Sair sem confirmar (Esc)"),
                         commandIcon(QStringLiteral("fechar")));
    btfSaveOpc = sideButton(panBotoes, "btfSaveOpc", QStringLiteral("Salvar as opções (Ctrl+S)"),
                            commandIcon(QStringLiteral("salvar")), QKeySequence(Qt::CTRL | Qt::Key_S));
    btfLoadOpc = sideButton(panBotoes, "btfLoadOpc", QStringLiteral("Carregar as opções salvas (Ctrl+O)"),
                            commandIcon(QStringLiteral("abrir")), QKeySequence(Qt::CTRL | Qt::Key_O));
    sbtAjuda =
        sideButton(panBotoes, "sbtAjuda", QStringLiteral("Ajuda (F1)"), commandIcon(QStringLiteral("ajuda")));
    for (auto* b : {sbtConfirma, sbtSair, btfSaveOpc, btfLoadOpc, sbtAjuda}) buttons->addWidget(b);
    menuLayout->addWidget(panBotoes);
    menuLayout->addStretch(1);
    lblCodTela = new QLabel(panMenu);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignCenter);
    QFont f = lblCodTela->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.7);
    lblCodTela->setFont(f);
    menuLayout->addWidget(lblCodTela);
    outer->addWidget(panMenu);
    // Outside the derived dialog's own arrangement, shown only once it has something to say.
    lblAviso = new ore::widgets::StatusNotice(grbFiltroPadrao);
    lblAviso->setObjectName(QStringLiteral("lblAviso"));
    lblAviso->hide();

    sbtConfirma->onClick = [this]() { runCommand(&TfrmFiltroPadrao::sbtConfirmaClick, sbtConfirma); };
    btfSaveOpc->onClick = [this]() { runCommand(&TfrmFiltroPadrao::btfSaveOpcClick, btfSaveOpc); };
    btfLoadOpc->onClick = [this]() { runCommand(&TfrmFiltroPadrao::btfLoadOpcClick, btfLoadOpc); };
    sbtSair->onClick = [this]() { requestClose(QDialog::Rejected); };
    sbtAjuda->onClick = [this]() { runCommand(&TfrmFiltroPadrao::sbtAjudaClick, sbtAjuda); };
}

TfrmFiltroPadrao::~TfrmFiltroPadrao() = default;

// --- Option list ----------------------------------------------------------------------------

QString TfrmFiltroPadrao::optionValue(const QString& name) const {
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : Opcoes)
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    return {};
}

// Changes the line where it stands, so the order of the list is kept, and appends one only for a
// new name. Names are compared with case.
void TfrmFiltroPadrao::setOptionValue(const QString& name, const QString& value) {
    const QString prefix = name + QLatin1Char('=');
    for (QString& line : Opcoes)
        if (line.startsWith(prefix)) {
            line = prefix + value;
            return;
        }
    Opcoes << prefix + value;
}

QString TfrmFiltroPadrao::screenCode() const {
    return lblCodTela->text().trimmed();
}

// Operator "OP1" and screen "ORE081" give "filtros/OP1/ORE081.ini" below the application's
// configuration folder. Both parts pass through safeName, so neither can add a folder level. The
// operator is asked for on each call, so the path follows the current one.
QString TfrmFiltroPadrao::optionsFile(const QString& screenCode) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QDir(base).filePath(QStringLiteral("filtros/%1/%2.ini")
                                   .arg(safeName(Operador(), QStringLiteral("padrao")),
                                        safeName(screenCode, QStringLiteral("filtro"))));
}

// --- Commands -------------------------------------------------------------------------------

void TfrmFiltroPadrao::runCommand(void (TfrmFiltroPadrao::*handler)(QObject*), QObject* sender) {
    // Commands can nest when a handler opens something that runs its own event loop, hence a
    // counter and not a flag.
    ++m_commandDepth;
    guard([&]() { (this->*handler)(sender); });
    --m_commandDepth;
    // Confirming shows the path: the count goes to 1, sbtConfirmaClick only records the request,
    // the count returns to 0, and done() is called here, with no handler of this dialog still on
    // the stack.
    if (m_commandDepth == 0 && m_closeRequested) {
        // Cleared before done(), so the same request cannot close the dialog a second time.
        m_closeRequested = false;
        done(m_requestedResult);
    }
}

// The last result requested wins. A handler that returns without calling this leaves the dialog
// open, which is how a confirmation can be refused.
void TfrmFiltroPadrao::requestClose(int result) {
    m_requestedResult = result;
    if (m_commandDepth > 0) {
        m_closeRequested = true;
        return;
    }
    done(result);
}

void TfrmFiltroPadrao::sbtConfirmaClick(QObject*) {
    requestClose(QDialog::Accepted);
}

void TfrmFiltroPadrao::aviso(const QString& text) {
    lblAviso->setText(text);
    lblAviso->adjustSize();
    lblAviso->move(grbFiltroPadrao->width() - lblAviso->width() - 6,
                   grbFiltroPadrao->height() - lblAviso->height() - 3);
    lblAviso->raise();
    lblAviso->say(text);
}

void TfrmFiltroPadrao::btfSaveOpcClick(QObject*) {
    const QString path = optionsFile(screenCode());
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        MensErro(
            QStringLiteral("Não foi possível gravar as opções em %1.").arg(QDir::toNativeSeparators(path)),
            true);
        return;
    }
    for (const QString& line : Opcoes) {
        QString clean = line;
        clean.remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        file.write(clean.toUtf8());
        file.write("\n");
    }
    if (!file.commit())
        MensErro(
            QStringLiteral("Não foi possível gravar as opções em %1.").arg(QDir::toNativeSeparators(path)),
            true);
    aviso(QStringLiteral("Opções salvas."));
}

void TfrmFiltroPadrao::btfLoadOpcClick(QObject*) {
    const QString path = optionsFile(screenCode());
    QFile file(path);
    if (!file.exists()) {
        // Nothing saved reads back as an empty list: the screen's own load then sets every value it
        // asks for to an empty text.
        hostUi().showInformation(QStringLiteral("Não há opções salvas para esta tela."));
        Opcoes.clear();
        return;
    }
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        MensErro(QStringLiteral("Não foi possível ler as opções em %1.").arg(QDir::toNativeSeparators(path)),
                 true);
    QStringList lines;
    while (!file.atEnd()) {
        const QString line =
            QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        // Blank lines carry no option and are dropped.
        if (!line.isEmpty()) lines << line;
    }
    // The list is replaced, not merged: an option absent from the file is gone from Opcoes as
    // well.
    Opcoes = lines;
}

void TfrmFiltroPadrao::FormActivate(QObject*) {}

// Only stores the topic, which is read when help is requested, so a screen may change it while
// open.
void TfrmFiltroPadrao::setHelpTopic(const QString& page, const QString& section) {
    m_helpPage = page;
    m_helpSection = section;
}

void TfrmFiltroPadrao::sbtAjudaClick(QObject*) {
    showHelpTopic(m_helpPage, m_helpSection, QStringLiteral("Não há ajuda disponível para esta tela."));
}

// The confirm command takes no focus, so Enter is the keyboard's way to it. A control that uses
// Enter itself (an open list, an editor) accepts the key and it never comes here.
void TfrmFiltroPadrao::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the numeric keypad arrives with the keypad modifier, which would otherwise fail the
    // test for no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        if (!event->isAutoRepeat() && sbtAjuda->isEnabled())
            runCommand(&TfrmFiltroPadrao::sbtAjudaClick, sbtAjuda);
        // Accepted even when the key repeats or the button is disabled, so that F1 does not travel
        // on to a parent widget.
        event->accept();
        return;
    }
    if (enter && mods == Qt::NoModifier) {
        // A held key repeats: one confirmation per press.
        if (!event->isAutoRepeat() && sbtConfirma->isVisible() && sbtConfirma->isEnabled())
            runCommand(&TfrmFiltroPadrao::sbtConfirmaClick, sbtConfirma);
        // Also accepted when nothing was confirmed; QDialog would otherwise take the key and could
        // press a default button.
        event->accept();
        return;
    }
    // Escape is handled by QDialog, which rejects the dialog and so arrives at done().
    QDialog::keyPressEvent(event);
}

void TfrmFiltroPadrao::FormClose(QObject*) {}

// --- Opening and closing --------------------------------------------------------------------

// The first showing is the activation of a modal dialog: running it there, rather than on the
// window system's asynchronous activation, gives the loading a fixed place before any input.
void TfrmFiltroPadrao::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_activated) {
        m_activated = true;
        // The derived dialog's controls are all built by now.
        ore::widgets::nameControls(this);
        guard([this]() { FormActivate(this); });
    }
}

void TfrmFiltroPadrao::runFormClose() {
    // Both done() and closeEvent() lead here, and one closing can pass through both. Nothing in
    // these methods resets the flag, so FormClose runs once in the life of the object.
    if (m_closeHandled) return;
    m_closeHandled = true;
    guard([this]() { FormClose(this); });
}

void TfrmFiltroPadrao::done(int result) {
    // Comes first so that FormClose still finds the dialog open, before QDialog hides it and
    // reports the result.
    runFormClose();
    QDialog::done(result);
}

void TfrmFiltroPadrao::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // An ignored event leaves the dialog open, so only an accepted one counts as closing.
    if (event->isAccepted()) runFormClose();
}

}  // namespace ore::host
