// Takes the pictures of the user guide from the running screens: the real application server
// in-process over the demo data, the host's real dialogs, one retrieval as a person does it.
//
//   ore-guide-shots DIR     (offscreen unless QT_QPA_PLATFORM says otherwise)

#include <control/Cli_ORE08100.h>
#include <control/TfrmContMatPrim.h>
#include <filter/TFiltroContMatPrim.h>
#include <purchase/Cli_ORE08103.h>
#include <purchase/TfrmNecCompra.h>

#include <testserver.h>

#include <data/clientdataset.h>
#include <host/consist.h>
#include <host/icons.h>
#include <host/loadbpl.h>
#include <host/qthostui.h>
#include <host/session.h>
#include <widgets/buttonflat.h>
#include <widgets/datagrid.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>
#include <widgets/pagecontrol.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

QString pasta;
int falhas = 0;

void salva(QWidget* w, const char* nome) {
    QApplication::processEvents();
    const QString arquivo = QDir(pasta).filePath(QString::fromLatin1(nome));
    if (!w->grab().save(arquivo)) {
        std::fprintf(stderr, "não foi possível gravar %s\n", qPrintable(arquivo));
        ++falhas;
        return;
    }
    std::printf("%s\n", qPrintable(arquivo));
}

// Runs fn as soon as a modal dialog other than `fora` is up (the nested loop of exec() runs it).
void quandoModal(std::function<void(QWidget*)> fn, QWidget* fora = nullptr) {
    auto* t = new QTimer;
    t->setInterval(20);
    QObject::connect(t, &QTimer::timeout, [t, fn, fora] {
        QWidget* m = QApplication::activeModalWidget();
        if (!m || m == fora || !m->isVisible()) return;
        t->stop();
        t->deleteLater();
        fn(m);
    });
    t->start();
}

void digita(QWidget* w, const QString& texto) {
    w->setFocus();
    QTest::keyClicks(w, texto);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QApplication app(argc, argv);
    // The windows carry the program's own picture, as in ore-shell.
    QApplication::setWindowIcon(ore::host::applicationIcon());
    pasta = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images");
    QDir().mkpath(pasta);

    ore::test::TestServer servidor;
    servidor.applyToDemoBranch();  // the session's product picture keeps the codes' points

    ore::host::QtHostUi ui;
    ore::host::setHostUi(&ui);
    ore::host::installErrorReporter();

    QMainWindow janela;
    janela.setWindowTitle(QStringLiteral("ORE - Orçamentos e Encomendas"));
    auto* area = new QMdiArea;
    janela.setCentralWidget(area);
    // As wide as the help shows its pictures (help/helpgen.cpp), so that they are seen at the size
    // they were taken and their texts stay readable.
    janela.resize(860, 560);
    ore::host::setMainWindow(&janela, area);
    janela.show();
    if (!QTest::qWaitForWindowActive(&janela)) std::fprintf(stderr, "a janela principal não foi ativada\n");

    Cli_ORE08100::IniProc();
    Cli_ORE08100::TfrmContMatPrim* tela = Cli_ORE08100::frmContMatPrim;
    if (!tela) return 1;
    QTest::qWait(200);
    // As wide as the work area.
    if (tela->subWindow()) tela->subWindow()->setGeometry(QRect(QPoint(0, 0), area->size()));
    salva(&janela, "01-tela-inicial.png");

    const QDate hoje = QDate::currentDate();
    tela->depDtInicial->setFocus();
    tela->depDtInicial->selectAll();
    digita(tela->depDtInicial, hoje.toString(QStringLiteral("ddMMyyyy")));
    tela->depDtFinal->selectAll();
    digita(tela->depDtFinal, hoje.addDays(30).toString(QStringLiteral("ddMMyyyy")));
    salva(&janela, "02-filial-periodo.png");

    // Leaving the panel opens the filter; in it, a look at the client list, then all clients.
    quandoModal([&](QWidget* m) {
        auto* filtro = qobject_cast<Cli_ORE08101::TFiltroContMatPrim*>(m);
        if (!filtro) {
            ++falhas;
            return;
        }
        QTest::qWait(100);
        salva(filtro, "03-filtro.png");
        QTest::mouseClick(filtro->rbtLCliente, Qt::LeftButton);
        quandoModal(
            [&](QWidget* lista) {
                if (auto* tabela = lista->findChild<QTableWidget*>()) {
                    tabela->selectRow(0);
                    tabela->setSelectionMode(QAbstractItemView::MultiSelection);
                    tabela->selectRow(3);
                }
                QTest::qWait(100);
                salva(lista, "04-pesquisa-clientes.png");
                if (auto* d = qobject_cast<QDialog*>(lista)) d->accept();
            },
            filtro);
        filtro->sbtCliente->click();
        QTest::qWait(50);
        salva(filtro, "05-filtro-lista.png");
        QTest::mouseClick(filtro->rbtTCliente, Qt::LeftButton);
        filtro->sbtConfirma->click();
    });
    tela->dbgPadrao->setFocus();
    QTest::qWait(200);
    salva(&janela, "06-orcamentos.png");

    // Two quotes marked for a cancellation, then unmarked again.
    const int marca = tela->dbgPadrao->columnOf(QStringLiteral("IDCHECK"));
    auto clica = [&](int linha) {
        const QModelIndex i = tela->dbgPadrao->model()->index(linha, marca);
        tela->dbgPadrao->scrollTo(i);
        QTest::mouseClick(tela->dbgPadrao->viewport(), Qt::LeftButton, {},
                          tela->dbgPadrao->visualRect(i).center());
    };
    clica(1);
    clica(4);
    salva(&janela, "07-marcas.png");
    clica(1);
    clica(4);
    tela->dbgPadrao->scrollTo(tela->dbgPadrao->model()->index(0, 0));

    tela->mnuProduto->trigger();
    QTest::qWait(100);
    salva(&janela, "08-produtos.png");
    tela->mnuMatPrim->trigger();
    QTest::qWait(100);
    salva(&janela, "09-materias-primas.png");
    tela->mnuOrcaEnco->trigger();

    // What to buy for the period just retrieved.
    tela->mnuNecCompra->trigger();
    if (Cli_ORE08103::TfrmNecCompra* compra = Cli_ORE08103::frmNecCompra) {
        if (compra->subWindow()) compra->subWindow()->setGeometry(QRect(QPoint(0, 0), area->size()));
        QTest::qWait(100);
        salva(&janela, "13-necessidade-compra.png");
        compra->closeScreen();
        QTest::qWait(100);
    } else {
        ++falhas;
    }

    // A withdrawal: each list of products not moved comes up in turn; the first one is kept.
    {
        int listas = 0;
        QTimer vigia;
        vigia.setInterval(20);
        QObject::connect(&vigia, &QTimer::timeout, [&] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || !m->isVisible()) return;
            if (listas++ == 0) {
                QTest::qWait(100);
                salva(m, "11-retirada-lista.png");
            }
            if (auto* d = qobject_cast<QDialog*>(m)) d->accept();
        });
        vigia.start();
        tela->sbtRetEst->click();
        vigia.stop();
        QTest::qWait(100);
        salva(&janela, "12-apos-retirada.png");
    }

    // A branch that does not exist, as the operator sees it.
    janela.activateWindow();
    if (!QTest::qWaitForWindowActive(&janela))
        std::fprintf(stderr, "a janela principal não voltou a ficar ativa\n");
    tela->medCdFilial->setFocus();
    tela->medCdFilial->selectAll();
    quandoModal([&](QWidget* m) {
        QTest::qWait(100);
        salva(m, "10-filial-nao-cadastrada.png");
        if (auto* d = qobject_cast<QDialog*>(m)) d->accept();
    });
    digita(tela->medCdFilial, QStringLiteral("9"));
    tela->depDtInicial->setFocus();
    QTest::qWait(100);

    // Back to a valid branch and out to the quotes, so that closing leaves from quote work.
    tela->medCdFilial->setText(QStringLiteral("0001"));
    quandoModal([](QWidget* m) {
        if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
    });
    tela->dbgPadrao->setFocus();
    QTest::qWait(100);
    tela->closeScreen();
    QTest::qWait(100);
    ore::host::setMainWindow(nullptr, nullptr);
    ore::host::setHostUi(nullptr);
    return falhas == 0 ? 0 : 1;
}
