#pragma once

#include "hostexport.h"

#include <QDialog>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;

namespace ore::widgets {
class TButtonFlat;
}

namespace ore::report {
class TReportDesignerDialog;
}

namespace ore::host {

class TMessages;

// Base of the report screens: a modal dialog with the group box grbDadosRel for the report's
// parameters, in which the panel panRelat lists the layouts of the report code (cbbReportNames),
// and the command panel panMenu on the right with print, preview, save as and close, the report
// code lblCodRel and the screen code lblCodTela. The report designer rpddPadrao keeps the layouts.
//
// Creation: the derived screen's constructor builds its controls, sets lblCodRel and calls
// FormCreate(this) as its last statement (a constructor cannot reach the overrides). Every entry
// from Qt into the handlers passes through the host guard.
class ORE_HOST_EXPORT TfrmDadosGerRel : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDadosGerRel(QWidget* parent = nullptr);
    ~TfrmDadosGerRel() override;

    QGroupBox* grbDadosRel = nullptr;
    QFrame* panRelat = nullptr;
    QComboBox* cbbReportNames = nullptr;
    QFrame* panMenu = nullptr;
    ore::widgets::TButtonFlat* sbtPrint = nullptr;
    ore::widgets::TButtonFlat* sbtPreview = nullptr;
    ore::widgets::TButtonFlat* sbtSalvarComo = nullptr;
    ore::widgets::TButtonFlat* sbtSair = nullptr;
    QLabel* lblCodRel = nullptr;   // report code, e.g. "ORE081"
    QLabel* lblCodTela = nullptr;  // screen code
    TMessages* msgPadrao = nullptr;
    ore::report::TReportDesignerDialog* rpddPadrao = nullptr;

    // Reads the layout list of the report code again, keeping the selection where it can.
    void loadReportNames(int select = -1);

    // Handlers.
    virtual void FormCreate(QObject* Sender);     // base: report code to the designer, layouts listed
    virtual void FormActivate(QObject* Sender);   // first showing and every later activation; base: nothing
    virtual void FormClose(QObject* Sender);      // however it closes, once; base: the screen is disposed of
    virtual void sbtPrintClick(QObject* Sender);  // base: prints the selected layout
    virtual void sbtPreviewClick(QObject* Sender);     // base: previews it
    virtual void sbtSalvarComoClick(QObject* Sender);  // base: copies it under a new title

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void runCommand(void (TfrmDadosGerRel::*handler)(QObject*), QObject* sender);
    void runFormClose();

    bool m_shown = false;
    bool m_deactivated = false;  // since FormActivate last ran
    bool m_activating = false;
    bool m_closeHandled = false;
};

}  // namespace ore::host
