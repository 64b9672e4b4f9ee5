#pragma once

#include "hostexport.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QFrame;
class QGroupBox;
class QLabel;

namespace ore::widgets {
class TButtonFlat;
class StatusNotice;
}  // namespace ore::widgets

namespace ore::host {

class TMessages;

// Base of the filter dialogs: the group box for the filter controls on the left, the button panel
// on the right with confirm, save options, load options and close, and an option list of
// name=value lines that the save and load commands write and read, per operator and screen code,
// in the user's configuration folder.
//
// A derived dialog puts its controls into grbFiltroPadrao, sets lblCodTela to its screen code and
// overrides the handlers below. Every entry from Qt passes through the host guard.
class ORE_HOST_EXPORT TfrmFiltroPadrao : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFiltroPadrao(QWidget* parent = nullptr);
    ~TfrmFiltroPadrao() override;

    QGroupBox* grbFiltroPadrao = nullptr;
    QFrame* panMenu = nullptr;
    QFrame* panBotoes = nullptr;
    ore::widgets::TButtonFlat* sbtConfirma = nullptr;  // never takes the focus
    ore::widgets::TButtonFlat* btfSaveOpc = nullptr;
    ore::widgets::TButtonFlat* btfLoadOpc = nullptr;
    ore::widgets::TButtonFlat* sbtSair = nullptr;   // closes without confirming
    ore::widgets::TButtonFlat* sbtAjuda = nullptr;  // the help topic; F1 too
    QLabel* lblCodTela = nullptr;
    TMessages* msgPadrao = nullptr;
    // What the last command did, along the bottom of the filter's group; spoken as it comes.
    ore::widgets::StatusNotice* lblAviso = nullptr;
    void aviso(const QString& text);

    // The option list: "name=value" lines.
    QStringList Opcoes;
    QString optionValue(const QString& name) const;                  // empty when the list lacks the name
    void setOptionValue(const QString& name, const QString& value);  // replaces or appends

    // The screen code under which the options are stored: lblCodTela's text.
    QString screenCode() const;
    // Where the options of a screen are stored for the current operator.
    static QString optionsFile(const QString& screenCode);

    // The guide's page and section that Ajuda opens (help.h).
    void setHelpTopic(const QString& page, const QString& section = {});

    // Asks the dialog to close with a result (QDialog::Accepted for a confirmation). Inside a
    // command handler the dialog closes when the handler has ended, so what the handler runs after
    // the request still runs with the dialog on the screen.
    void requestClose(int result = QDialog::Accepted);

    // Handlers.
    virtual void sbtConfirmaClick(QObject* Sender);  // base: requestClose(Accepted)
    virtual void btfSaveOpcClick(QObject* Sender);   // base: writes Opcoes away (call it last)
    virtual void btfLoadOpcClick(QObject* Sender);   // base: reads Opcoes back (call it first);
                                                     // with nothing saved, tells so and empties it
    virtual void sbtAjudaClick(QObject* Sender);     // base: opens the help topic, or tells there is none
    virtual void FormActivate(QObject* Sender);      // once per opening, when first shown
    virtual void FormClose(QObject* Sender);         // however the dialog closes; base: nothing
                                                     // (the derived dialog disposes of itself)

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Enter confirms as sbtConfirma does; Esc closes without confirming.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runCommand(void (TfrmFiltroPadrao::*handler)(QObject*), QObject* sender);
    void runFormClose();

    int m_commandDepth = 0;
    bool m_closeRequested = false;
    int m_requestedResult = QDialog::Rejected;
    bool m_activated = false;
    bool m_closeHandled = false;
    QString m_helpPage;
    QString m_helpSection;
};

}  // namespace ore::host
