// Prints the material-control report from the demo data, as the docs show it: the real application
// server in-process over the demo data, the report screen filled as a person does it.
//
//   ore-report-shots DIR   writes DIR/relatorio-tela.png and DIR/ORE081-<n>.pdf for every layout
//                          (offscreen unless QT_QPA_PLATFORM says otherwise)

#include <report/Cli_ORE08102.h>
#include <report/TfrmRelControleMateria.h>

#include <testserver.h>

#include <host/consist.h>
#include <host/qthostui.h>
#include <host/reportdesigner.h>
#include <host/session.h>
#include <widgets/dateeditplus.h>

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdio>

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

    ore::host::QtHostUi hostUi;
    ore::host::setHostUi(&hostUi);
    ore::test::TestServer servidor;
    servidor.applyToDemoBranch();
    QTemporaryDir relatorios;
    ore::host::TReportDesignerDialog::setReportsDir(relatorios.path());
    ore::host::TReportDesignerDialog::setShippedReportsDir(QStringLiteral(ORE_REPORTS_SOURCE_DIR));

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
    tela->reject();
    delete tela;
    ore::host::setHostUi(nullptr);
    return falhas == 0 ? 0 : 1;
}
