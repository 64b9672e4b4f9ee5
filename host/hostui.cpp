#include "hostui.h"

#include "consist.h"

#include <QtGlobal>

namespace ore::host {

namespace {

// Used until the shell or a test installs its HostUi: nothing is shown, nothing is picked.
class FallbackUi : public HostUi {
public:
    void showError(const QString& text) override { qWarning("Erro: %s", qPrintable(text)); }
    void showInformation(const QString& text) override { qWarning("Informação: %s", qPrintable(text)); }
    int messageDialog(const QString& text, MsgDlgType, int buttons, int) override {
        qWarning("Mensagem: %s", qPrintable(text));
        if (buttons & mbCancel) return mrCancel;
        if (buttons & mbNo) return mrNo;
        return mrOk;
    }
    void showProblemList(ore::data::ClientDataSet&, const QString& message) override {
        qWarning("Lista de problemas: %s", qPrintable(message));
    }
    bool listSearch(ore::data::DataSource&, const QString&, const QString&, QString&) override {
        return false;
    }
    bool pickRow(ore::data::DataSource&, const QString&) override { return false; }
    void findDialog(ore::data::ClientDataSet&) override {}
    int runModal(QWidget&) override { return mrCancel; }
    void busyStart(QWidget*, int) override { m_busy = true; }
    void busyStop() override { m_busy = false; }
    bool busyRunning() const override { return m_busy; }

private:
    bool m_busy = false;
};

FallbackUi& fallback() {
    static FallbackUi ui;
    return ui;
}

HostUi*& installed() {
    static HostUi* ui = nullptr;
    return ui;
}

// Errors caught by the widgets' guard are shown through the host from the moment it loads.
const bool kReporterInstalled = (installErrorReporter(), true);

}  // namespace

HostUi::~HostUi() {
    if (installed() == this) installed() = nullptr;
}

HostUi& hostUi() {
    return installed() ? *installed() : fallback();
}

void setHostUi(HostUi* ui) {
    installed() = ui == &fallback() ? nullptr : ui;
    installErrorReporter();
}

}  // namespace ore::host
