// Prints the material-control report from the demo data, as the docs show it: the real application
// server in-process over the demo data, the report screen filled as a person does it.
//
//   ore-report-shots DIR   writes DIR/relatorio-tela.png, DIR/ORE081-<n>.pdf for every layout, and
//                          the preview, the layout editor and the print dialog of the composition
//                          as DIR/relatorio-visualizar.png, relatorio-editor.png, relatorio-imprimir.png
//                          (offscreen unless QT_QPA_PLATFORM says otherwise)

#include <report/Cli_ORE08102.h>
#include <report/TfrmRelControleMateria.h>

#include <testserver.h>

#include <host/consist.h>
#include <host/qthostui.h>
#include <host/session.h>
#include <report/reportdesigner.h>
#include <widgets/dateeditplus.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <QDialog>
#include <QListWidget>

#include <cstdio>

namespace {

// The real dialogs, except that the preview and the editor are pictured and closed instead of
// waiting for a person.
class ShotsUi : public ore::host::QtHostUi {
public:
    explicit ShotsUi(QString folder) : m_folder(std::move(folder)) {}
    int runModal(QWidget& screen) override {
        const QString name =
            screen.objectName() == QLatin1String("dlgVisualizar") ? QStringLiteral("relatorio-visualizar")
            : screen.objectName() == QLatin1String("dlgEditor")   ? QStringLiteral("relatorio-editor")
            : screen.objectName() == QLatin1String("dlgImprimir") ? QStringLiteral("relatorio-imprimir")
                                                                  : QString();
        if (name.isEmpty()) return QtHostUi::runModal(screen);
        if (screen.objectName() == QLatin1String("dlgEditor"))
            screen.resize(1100, 720);
        else if (screen.objectName() == QLatin1String("dlgVisualizar"))
            screen.resize(900, 640);
        if (auto* colunas = screen.findChild<QListWidget*>(QStringLiteral("lstColunas")))
            colunas->setCurrentRow(7);
        screen.show();
        for (int i = 0; i < 10; ++i) QApplication::processEvents();
        const QString png = QDir(m_folder).filePath(name + QStringLiteral(".png"));
        if (screen.grab().save(png))
            std::printf("%s\n", qPrintable(png));
        else
            ++failures;
        screen.hide();
        return ore::host::mrCancel;
    }
    int failures = 0;

private:
    QString m_folder;
};

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    if (argc < 2) {
        std::fprintf(stderr, "uso: ore-report-shots PASTA\n");
        return 2;
    }
    const QString pasta = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(pasta);

    ShotsUi hostUi(pasta);
    ore::host::setHostUi(&hostUi);
    ore::test::TestServer servidor;
    servidor.applyToDemoBranch();
    QTemporaryDir relatorios;
    ore::report::TReportDesignerDialog::setReportsDir(relatorios.path());
    ore::report::TReportDesignerDialog::setShippedReportsDir(QStringLiteral(ORE_REPORTS_SOURCE_DIR));

    Cli_ORE08102::Initialization();
    auto* tela = new Cli_ORE08102::TfrmRelControleMateria;
    tela->show();
    QApplication::processEvents();
    tela->depDePeriodo->setText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    tela->depAtePeriodo->setText(QDate::currentDate().addDays(30).toString(QStringLiteral("dd/MM/yyyy")));
    tela->cbbReportNames->setCurrentIndex(2);
    QApplication::processEvents();
    int falhas = 0;
    const QString png = QDir(pasta).filePath(QStringLiteral("relatorio-tela.png"));
    if (tela->grab().save(png))
        std::printf("%s\n", qPrintable(png));
    else
        ++falhas;
    for (int i = 0; i < tela->cbbReportNames->count(); ++i) {
        tela->cbbReportNames->setCurrentIndex(i);
        const QString pdf = QDir(pasta).filePath(QStringLiteral("ORE081-%1.pdf").arg(i + 1));
        int paginas = 0;
        const bool ok = ore::host::guard([&] {
            tela->Vd_Geral();
            paginas = tela->rpddPadrao->printToPdf(i, pdf);
        });
        if (!ok) {
            ++falhas;
            continue;
        }
        std::printf("%s (%d página(s), %d linha(s))\n", qPrintable(pdf), paginas,
                    tela->rpddPadrao->lastRowCount());
    }
    tela->cbbReportNames->setCurrentIndex(2);
    if (!ore::host::guard([&] {
            tela->Vd_Geral();
            tela->rpddPadrao->Preview(2);
            tela->rpddPadrao->Edit(2);
        }))
        ++falhas;
    // The print dialog is pictured and cancelled, which ends the command without a word.
    ore::host::guard([&] { tela->rpddPadrao->Print(2); });
    tela->reject();
    delete tela;
    ore::host::setHostUi(nullptr);
    return falhas + hostUi.failures == 0 ? 0 : 1;
}
