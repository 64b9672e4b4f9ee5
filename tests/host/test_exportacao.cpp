// A list exported as each kind of file, opened by LibreOffice (headless, in a profile of the test's
// own) and read back cell by cell against what the screen shows: codes with their leading zeros,
// numbers and dates as shown, the mark column in words, and texts that a spreadsheet would take for
// formulas kept as texts.

#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <host/exportlist.h>
#include <widgets/datagrid.h>
#include <widgets/listexport.h>

#include <gtest/gtest.h>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

using ore::data::ClientDataSet;
using ore::data::DataSource;
using ore::data::FieldKind;
using ore::widgets::DataGrid;
using ore::widgets::GridColumn;

namespace {

// Texts a client's name may hold that a spreadsheet would otherwise evaluate.
const QStringList kHostis{QStringLiteral("=2+3"),
                          QStringLiteral("=HYPERLINK(\"http://exemplo.com\";\"x\")"),
                          QStringLiteral("+55 11 4000-0000"),
                          QStringLiteral("-desconto"),
                          QStringLiteral("@SOMA(A1)"),
                          QStringLiteral("Buffet; \"fino\"")};

// One record of a CSV as LibreOffice writes it (';', '"' doubled inside quotes, lines by LF or CRLF).
QList<QStringList> readCsv(const QString& text) {
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false, any = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = any = true;
        } else if (c == u';') {
            row << cell;
            cell.clear();
        } else if (c == u'\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else if (c != u'\r') {
            cell += c;
        }
    }
    if (!cell.isEmpty() || !row.isEmpty()) rows << (row << cell);
    return rows;
}

GridColumn coluna(const char* campo) {
    GridColumn c;
    c.fieldName = QString::fromLatin1(campo);
    return c;
}

class ExportacaoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            GTEST_SKIP() << "LibreOffice (soffice) não está instalado";
        dados.addField(QStringLiteral("CDFILIAL"), FieldKind::String, 4)
            .setDisplayLabel(QStringLiteral("Filial"));
        dados.addField(QStringLiteral("NRORCAEVENTO"), FieldKind::String, 10)
            .setDisplayLabel(QStringLiteral("Nr.Orçamento"));
        dados.addField(QStringLiteral("NMFANTCLIE"), FieldKind::String, 60)
            .setDisplayLabel(QStringLiteral("Cliente"));
        auto& qt = dados.addField(QStringLiteral("QTDE"), FieldKind::Float);
        qt.setDisplayLabel(QStringLiteral("Quantidade"));
        qt.setDisplayFormat(QStringLiteral("#,##0.000"));
        auto& dt = dados.addField(QStringLiteral("DTEVENTO"), FieldKind::DateTime);
        dt.setDisplayLabel(QStringLiteral("Data do Evento"));
        dt.setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        dados.addField(QStringLiteral("IDCHECK"), FieldKind::Fixed, 1)
            .setDisplayLabel(QStringLiteral("Cancelar"));
        dados.createDataSet();
        for (int i = 0; i < kHostis.size(); ++i) {
            dados.append();
            dados.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QStringLiteral("0001"));
            dados.fieldByName(QStringLiteral("NRORCAEVENTO"))
                .setAsString(QStringLiteral("%1").arg(101 + i, 10, 10, QLatin1Char('0')));
            dados.fieldByName(QStringLiteral("NMFANTCLIE")).setAsString(kHostis.at(i));
            dados.fieldByName(QStringLiteral("QTDE")).setAsFloat(1234.5 * (i + 1) - 0.25);
            dados.fieldByName(QStringLiteral("DTEVENTO"))
                .setAsDateTime(QDateTime(QDate(2026, 3, 1 + i), QTime(0, 0)));
            dados.fieldByName(QStringLiteral("IDCHECK"))
                .setAsString(i % 2 ? QStringLiteral("S") : QStringLiteral("N"));
            dados.post();
        }
        fonte.setDataSet(&dados);
        grade.setDataSource(&fonte);
        GridColumn marca = coluna("IDCHECK");
        marca.mark = true;
        grade.setColumns({coluna("CDFILIAL"), coluna("NRORCAEVENTO"), coluna("NMFANTCLIE"), coluna("QTDE"),
                          coluna("DTEVENTO"), marca});
        grade.setWindowTitle(QStringLiteral("Orçamentos"));
    }

    // The file exported as the person would, and what LibreOffice reads of it, as CSV rows.
    QList<QStringList> exportadoEAberto(const QString& nome, int tipo, const QStringList& filtroCsv = {}) {
        const QString arquivo = pasta.filePath(nome);
        ui.answerExportFile(arquivo, tipo);
        EXPECT_TRUE(ore::host::exportList(grade));
        const QString saida = pasta.filePath(QStringLiteral("lido"));
        QProcess lo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), pasta.filePath(QStringLiteral("casa")));
        env.insert(QStringLiteral("LANG"), QStringLiteral("pt_BR.UTF-8"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("pt_BR.UTF-8"));
        lo.setProcessEnvironment(env);
        QStringList args{
            QStringLiteral("-env:UserInstallation=file://") + pasta.filePath(QStringLiteral("perfil")),
            QStringLiteral("--headless"), QStringLiteral("--norestore")};
        args << filtroCsv;
        // Output: ';' between fields, '"' around texts, UTF-8, as the cells are shown.
        args << QStringLiteral("--convert-to") << QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1")
             << QStringLiteral("--outdir") << saida << arquivo;
        lo.start(QStringLiteral("soffice"), args);
        EXPECT_TRUE(lo.waitForFinished(180000)) << "soffice não terminou";
        QFile lido(QDir(saida).filePath(QFileInfo(nome).completeBaseName() + QStringLiteral(".csv")));
        EXPECT_TRUE(lido.open(QIODevice::ReadOnly))
            << lido.fileName().toStdString() << ": " << lo.readAllStandardError().toStdString();
        QString texto = QString::fromUtf8(lido.readAll());
        if (texto.startsWith(QChar(0xFEFF))) texto.remove(0, 1);
        lido.remove();
        return readCsv(texto);
    }

    // The list as the screen shows it: titles, then each row's texts.
    QList<QStringList> naTela() const {
        const ore::widgets::ListTable t = ore::widgets::listTable(grade, false);
        QList<QStringList> out;
        QStringList titulos;
        for (const auto& c : t.columns) titulos << c.title;
        out << titulos;
        for (const auto& r : t.rows) {
            QStringList linha;
            for (const auto& c : r) linha << c.text;
            out << linha;
        }
        return out;
    }

    QTemporaryDir pasta;
    ore::test::RecordingUi ui;
    ClientDataSet dados{QStringLiteral("cdsOrcamentos")};
    DataSource fonte{QStringLiteral("dtsOrcamentos")};
    DataGrid grade;
};

}  // namespace

TEST_F(ExportacaoTest, TheSpreadsheetsOpenInLibreOfficeAsTheScreenShowsTheList) {
    const QList<QStringList> tela = naTela();
    ASSERT_EQ(tela.size(), kHostis.size() + 1);
    EXPECT_EQ(tela.at(2).last(), QStringLiteral("Sim"));
    EXPECT_EQ(tela.at(1).last(), QStringLiteral("Não"));
    for (const auto& [nome, tipo] :
         {std::pair{QStringLiteral("lista.ods"), 0}, std::pair{QStringLiteral("lista.xlsx"), 1}}) {
        const QList<QStringList> aberto = exportadoEAberto(nome, tipo);
        ASSERT_EQ(aberto.size(), tela.size()) << nome.toStdString();
        for (int r = 0; r < tela.size(); ++r)
            EXPECT_EQ(aberto.at(r), tela.at(r)) << nome.toStdString() << " linha " << r;
        EXPECT_EQ(ui.texts(ore::test::UiKind::Status).value(0),
                  QStringLiteral("Lista \"Orçamentos\" exportada para %1 (%2 linha(s)).")
                      .arg(QDir::toNativeSeparators(pasta.filePath(nome)))
                      .arg(kHostis.size()));
        ui.clear();
    }
}

TEST_F(ExportacaoTest, TheCsvInAPtBrImportEvaluatesNothingThatWasWrittenAsText) {
    // Calc's import as a person in pt-BR leaves it: ';', '"', UTF-8, from line 1, Portuguese (Brazil).
    const QList<QStringList> aberto =
        exportadoEAberto(QStringLiteral("lista.csv"), 2, {QStringLiteral("--infilter=CSV:59,34,76,1,,1046")});
    const QList<QStringList> tela = naTela();
    ASSERT_EQ(aberto.size(), tela.size());
    const int cliente = 2;
    for (int r = 1; r < tela.size(); ++r) {
        // A text a spreadsheet would evaluate comes back as the text, after the apostrophe that kept it one.
        const QString texto = tela.at(r).at(cliente);
        const bool formula = QStringLiteral("=+-@").contains(texto.front());
        EXPECT_EQ(aberto.at(r).at(cliente), formula ? u'\'' + texto : texto) << "linha " << r;
        // A CSV carries values, not formats: the numbers and dates read back as the same values, and
        // the marks as the words shown. (The codes lose their leading zeros; the .ods and .xlsx keep them.)
        const QLocale ptBr(QLocale::Portuguese, QLocale::Brazil);
        bool ok1 = false, ok2 = false;
        EXPECT_EQ(ptBr.toDouble(aberto.at(r).at(3), &ok1), ptBr.toDouble(tela.at(r).at(3), &ok2))
            << "linha " << r;
        EXPECT_TRUE(ok1 && ok2) << aberto.at(r).at(3).toStdString();
        EXPECT_EQ(QDate::fromString(aberto.at(r).at(4), QStringLiteral("dd/MM/yy")).addYears(100),
                  QDate::fromString(tela.at(r).at(4), QStringLiteral("dd/MM/yyyy")))
            << "linha " << r;
        EXPECT_EQ(aberto.at(r).at(5), tela.at(r).at(5)) << "linha " << r;
    }
}
