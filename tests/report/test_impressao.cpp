// Printing against a real print system: a CUPS scheduler of the test's own (cupsd in a temporary
// folder, its own configuration, a Unix socket), with a queue that takes the jobs, then refuses them
// (cupsreject), then holds them stopped (cupsdisable), and at last no scheduler at all.

#include "reportprobe.h"

#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <host/consist.h>
#include <host/stationreports.h>
#include <report/reportdesigner.h>

#include <gtest/gtest.h>
#include <QComboBox>
#include <QDir>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cups/cups.h>
#include <unistd.h>

using namespace ore::report;
using ore::data::FieldKind;
using ore::host::mrOk;

namespace {

// cupsd in a folder of its own, reached through its socket; stopped with the scope.
class Escalonador {
public:
    // Writes both configuration files, starts cupsd, points this process at its socket and then
    // creates the queue. It returns false when the binary is absent, the process does not start or
    // lpadmin fails, and SetUp turns that into a skip.
    bool start() {
        if (QStandardPaths::findExecutable(QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin")}).isEmpty())
            return false;
        for (const char* d : {"spool", "cache", "state", "log", "tmp", "ppd"})
            QDir(pasta.path()).mkpath(QString::fromLatin1(d));
        // The Listen directive, CUPS_SERVER and cupsSetServer all get this one path; CUPS takes a
        // name that begins with a slash as a Unix socket.
        socket = pasta.filePath(QStringLiteral("cups.sock"));
        const QString p = pasta.path();
        // No authentication is asked for anywhere, so lpadmin, cupsreject and cupsdisable run
        // without a password prompt that would hang the test.
        grava(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                             "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                  .arg(socket));
        // As root cupsd runs its filters as an unprivileged account, which must reach the folders.
        const bool root = getuid() == 0;
        // The first argument fills each %1 with the folder; the second fills %2 with the account
        // lines as root and with nothing otherwise.
        grava(QStringLiteral("cups-files.conf"),
              QStringLiteral(
                  "ServerRoot %1\nRequestRoot %1/spool\nCacheDir %1/cache\nStateDir %1/state\n"
                  "TempDir %1/tmp\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice Yes\n"
                  "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\nPageLog %1/log/page_log\n%2")
                  .arg(p, root ? QStringLiteral("User lp\nGroup lp\nSystemGroup root\n") : QString()));
        // Runs after the folders and both files exist, so that the recursive chown covers them
        // too.
        if (root)
            QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("lp:lp"), p});
        // With -f cupsd stays in the foreground, so the child that QProcess holds is the scheduler
        // itself and terminate() reaches it.
        cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                    {QStringLiteral("-f"), QStringLiteral("-c"), pasta.filePath(QStringLiteral("cupsd.conf")),
                     QStringLiteral("-s"), pasta.filePath(QStringLiteral("cups-files.conf"))});
        if (!cupsd.waitForStarted()) return false;
        // The variable serves child processes and later look-ups of the environment; cupsSetServer
        // sets the server for the current thread, which may have read another one already.
        qputenv("CUPS_SERVER", QFile::encodeName(socket));
        cupsSetServer(QFile::encodeName(socket).constData());
        // Waits up to 5 seconds (100 times 50 ms) for the socket. If it never appears, the lpadmin
        // calls below fail and start() returns false.
        for (int i = 0; i < 100 && !QFileInfo::exists(socket); ++i) QThread::msleep(50);
        // The raw queue writes to /dev/null, so jobs are taken and nothing is printed; -E after -p
        // enables it and makes it accept jobs. The queue must exist before the second call can
        // make it the default.
        return admin("lpadmin", {"-p", "RevPDF", "-E", "-v", "file:///dev/null", "-m", "raw"}) &&
               admin("lpadmin", {"-d", "RevPDF"});
    }

    // Runs a CUPS command with CUPS_SERVER set in its environment, so it reaches this scheduler
    // and not the machine's own. It is false on a non-zero exit code or after 30 seconds.
    bool admin(const char* tool, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CUPS_SERVER"), socket);
        p.setProcessEnvironment(env);
        p.start(QString::fromLatin1(tool), args);
        return p.waitForFinished(30000) && p.exitCode() == 0;
    }

    void stop() {
        // The test stops the scheduler itself and the destructor calls this again; the second call
        // ends here.
        if (cupsd.state() == QProcess::NotRunning) return;
        cupsd.terminate();
        cupsd.waitForFinished(10000);
    }

    ~Escalonador() {
        stop();
        // The process-wide settings are undone so that later CUPS calls do not look for a socket
        // that has been removed.
        qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }

    QString socket;

private:
    void grava(const QString& nome, const QString& texto) {
        ore::test::writeFile(pasta.filePath(nome), texto.toUtf8());
    }

    // Declared before cupsd, hence destroyed after it: the folder outlives the process that writes
    // in it.
    QTemporaryDir pasta;
    QProcess cupsd;
};

class ImpressaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        // A skip leaves SetUp at once, but googletest still calls TearDown, where resetting
        // folders that were never set does no harm to the test.
        if (!cups.start()) GTEST_SKIP() << "o CUPS (cupsd) não pôde ser iniciado";
        TReportDesignerDialog::setShippedReportsDir(pasta.filePath(QStringLiteral("share")));
        TReportDesignerDialog::setReportsDir(pasta.filePath(QStringLiteral("usuario")));
        // The subfolder repeats the report code given below, "fonte" repeats the name of the data
        // source, and "NOME" the field of the data set; changing one means changing its pair.
        ore::test::writeFile(pasta.filePath(QStringLiteral("share/TST/01-lista.orl")),
                             R"({"titulo": "Lista", "fonte": "dtsDados", "colunas": [{"campo": "NOME"}]})");
        designer.setReportCode(QStringLiteral("TST"));
        dados.addField(QStringLiteral("NOME"), FieldKind::String, 40);
        dados.createDataSet();
        // 150 rows are enough to pass the first page: the test needs at least two, so that the
        // page count in the message tells something.
        for (int i = 0; i < 150; ++i) {
            dados.append();
            dados.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("Buffet %1").arg(i));
            dados.post();
        }
        fonte.setDataSet(&dados);
        designer.addDataSource(&fonte);
    }
    void TearDown() override {
        TReportDesignerDialog::setShippedReportsDir({});
        TReportDesignerDialog::setReportsDir({});
    }

    // Print to the printer RevPDF, as a person picks it in the dialogs.
    bool imprime() {
        // Each call starts with empty records, which is why the test can expect exactly one
        // message after it.
        ui.clear();
        // The answers are queued in the order in which the dialogs open: the destination first,
        // then the system's print dialog.
        ui.answerRunModal([](QWidget& w) {
            w.findChild<QComboBox*>(QStringLiteral("cbbDestino"))->setCurrentIndex(1);
            return mrOk;
        });
        // The cast to a reference throws std::bad_cast if the second dialog is not a QPrintDialog.
        ui.answerRunModal([](QWidget& w) {
            dynamic_cast<QPrintDialog&>(w).printer()->setPrinterName(QStringLiteral("RevPDF"));
            return mrOk;
        });
        return ore::host::guard([this] { designer.Print(0); });
    }

    // Members are destroyed in reverse order: the designer goes before the data source and data
    // set linked to it, and the scheduler after them.
    QTemporaryDir pasta;
    Escalonador cups;
    ore::test::RecordingUi ui;
    ore::data::ClientDataSet dados{QStringLiteral("cdsDados")};
    ore::data::DataSource fonte{QStringLiteral("dtsDados")};
    TReportDesignerDialog designer{ore::host::stationReports()};
};

}  // namespace

TEST_F(ImpressaoTest, WhatThePrintSystemSaidIsWhatThePersonIsTold) {
    // The page count is taken from a run of the layout without printing, so the message is
    // compared with an independent number.
    const int paginas = designer.run(0)->pageCount();
    ASSERT_GE(paginas, 2);
    // Anchored at the start only: what follows the parenthesis differs between a running and a
    // stopped printer. The group captures the job number.
    const QRegularExpression enviado(
        QStringLiteral("^Relatório enviado para RevPDF \\(trabalho (\\d+), %1 página\\(s\\)\\)")
            .arg(paginas));

    // Accepting: the job's number, done.
    ASSERT_TRUE(imprime()) << ui.errors().join(' ').toStdString();
    ASSERT_EQ(ui.informations().size(), 1);
    const auto m = enviado.match(ui.informations().at(0));
    ASSERT_TRUE(m.hasMatch()) << ui.informations().at(0).toStdString();
    // The match ends at the closing parenthesis, so only a full stop may follow it when the
    // printer is running.
    EXPECT_EQ(ui.informations().at(0), m.captured(0) + u'.');

    // Refusing (cupsreject): refused before anything is sent, with the queue's name and reason.
    ASSERT_TRUE(cups.admin("cupsreject", {"-r", "em manutenção", "RevPDF"}));
    EXPECT_FALSE(imprime());
    EXPECT_EQ(ui.errors(), QStringList{QStringLiteral("A impressora RevPDF não está aceitando trabalhos: em "
                                                      "manutenção. O relatório não foi enviado.")})
        << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ui.informations().isEmpty());

    // Stopped (cupsdisable): sent, and said to wait in the queue.
    ASSERT_TRUE(cups.admin("cupsaccept", {"RevPDF"}));
    // The refusal is lifted first; otherwise the queue would still turn the job away instead of
    // holding it.
    ASSERT_TRUE(cups.admin("cupsdisable", {"-r", "sem papel", "RevPDF"}));
    ASSERT_TRUE(imprime()) << ui.errors().join(' ').toStdString();
    ASSERT_EQ(ui.informations().size(), 1);
    const auto parado = enviado.match(ui.informations().at(0));
    ASSERT_TRUE(parado.hasMatch()) << ui.informations().at(0).toStdString();
    // A higher job number shows that a second job was created, not that the first message was
    // repeated.
    EXPECT_GT(parado.captured(1).toInt(), m.captured(1).toInt());
    EXPECT_TRUE(ui.informations().at(0).endsWith(QStringLiteral(
        ", mas a impressora está parada (sem papel): o trabalho aguarda na fila até que ela volte "
        "a imprimir.")))
        << ui.informations().at(0).toStdString();

    // No print system at all: the printer's name is still said.
    cups.stop();
    // The result is not checked, since the outcome may be reported as an error or as information;
    // exactly one message must come either way.
    imprime();
    const QStringList ditos = ui.errors() + ui.informations();
    ASSERT_EQ(ditos.size(), 1);
    EXPECT_TRUE(ditos.at(0).contains(QStringLiteral("RevPDF")) ||
                ditos.at(0).contains(QStringLiteral("padrão do sistema")))
        << ditos.at(0).toStdString();
    // Two spaces after the word would mean that an empty printer name had been put into the
    // sentence.
    EXPECT_FALSE(ditos.at(0).contains(QStringLiteral("impressora  ")));
}
