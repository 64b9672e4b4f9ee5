// The report designer over a data set of the test's own: what a layout file may say and what is
// told when it says it wrong, how totals, groups and long texts are printed, how a PDF is written
// or why not, the two folders of layouts, the preview and the layout editor.

#include "reportprobe.h"

#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <data/format.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/qthostui.h>
#include <host/session.h>
#include <host/stationreports.h>
#include <report/reportdesigner.h>
#include <report/reportdesigner_view.h>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <csignal>
#include <functional>

using namespace ore::host;
using namespace ore::report;
using ore::data::ClientDataSet;
using ore::data::DataSource;
using ore::data::FieldKind;
using ore::test::printedLines;
using ore::test::printedPages;
using ore::test::UiKind;

namespace {

// A product composition in small: groups of lines closed by a total line of type "S".
const QByteArray kComposicao = R"({
  "titulo": "Composição",
  "fonte": "dtsDados",
  "grupo": {"campo": "GRUPO", "cabecalho": "Grupo {GRUPO}", "linhaTotal": {"campo": "TIPO", "valor": "S"}},
  "colunas": [
    {"campo": "NOME", "titulo": "Nome", "largura": 30},
    {"campo": "LOCAL", "titulo": "Local", "largura": 20},
    {"campo": "CUSTO", "titulo": "Custo", "largura": 15, "alinhamento": "direita", "formato": "#,##0.00",
     "total": true}
  ]
})";

// Gives each test a temporary folder with both layout folders, an in-memory data set the layouts
// know as dtsDados, and a host whose dialogs are answered and recorded by the test. A test adds
// rows with linha or grupos, writes a layout with modelo, and then drives the designer by layout
// index.
class DesignerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pasta.isValid());
        // The default documents folder is looked up under HOME, so this keeps files printed by a
        // test out of the real home. The folder "casa" is not created here, which the print test
        // relies on.
        qputenv("HOME", QFile::encodeName(pasta.filePath(QStringLiteral("casa"))));
        // Both folders are static settings of the dialog class, shared by all its instances, which
        // is why TearDown has to clear them.
        TReportDesignerDialog::setShippedReportsDir(pasta.filePath(QStringLiteral("share")));
        TReportDesignerDialog::setReportsDir(pasta.filePath(QStringLiteral("usuario")));
        designer.setReportCode(QStringLiteral("TST"));
        dados.addField(QStringLiteral("GRUPO"), FieldKind::Integer);
        dados.addField(QStringLiteral("TIPO"), FieldKind::String, 1);
        dados.addField(QStringLiteral("NOME"), FieldKind::String, 80);
        dados.addField(QStringLiteral("LOCAL"), FieldKind::String, 80);
        dados.addField(QStringLiteral("CUSTO"), FieldKind::Float);
        dados.addField(QStringLiteral("DATA"), FieldKind::DateTime);
        dados.createDataSet();
        fonte.setDataSet(&dados);
        designer.addDataSource(&fonte);
        // Only parameters a test put in valores get a value. One that a layout declares and
        // valores lacks stays unfilled, and that is what the "parametroSemValor" case needs.
        designer.BeforeGetQueryParams = [this](TReportParams& p, bool&) {
            for (const QString& n : p.names())
                if (valores.contains(n)) p.ParamByName(n).setValue(valores.value(n));
        };
    }

    void TearDown() override {
        TReportDesignerDialog::setShippedReportsDir({});
        TReportDesignerDialog::setReportsDir({});
    }

    // Appends and posts one row. Type "N" marks an ordinary line and "S" the line that kComposicao
    // takes as the group's total; rows print in the order they are added, so the total line must
    // come after its group.
    void linha(int grupo, const char* tipo, const QString& nome, double custo, const QString& local = {}) {
        dados.append();
        dados.fieldByName(QStringLiteral("GRUPO")).setAsInteger(grupo);
        dados.fieldByName(QStringLiteral("TIPO")).setAsString(QString::fromLatin1(tipo));
        dados.fieldByName(QStringLiteral("NOME")).setAsString(nome);
        dados.fieldByName(QStringLiteral("LOCAL")).setAsString(local);
        dados.fieldByName(QStringLiteral("CUSTO")).setAsFloat(custo);
        dados.post();
    }

    // Groups 1..n, the g-th with 1 + (g % 12) lines and its total line.
    void grupos(int n) {
        for (int g = 1; g <= n; ++g) {
            // The loop includes g % 12 itself: group 11 gets 12 lines and group 12 gets one.
            // Twelve groups make 78 lines and 12 totals, so grupos(60) adds 450 rows. The changing
            // sizes make page breaks fall at different places within a group.
            for (int i = 0; i <= g % 12; ++i) linha(g, "N", QStringLiteral("Item %1.%2").arg(g).arg(i), 1.5);
            linha(g, "S", QStringLiteral("Total do grupo %1").arg(g), 0);
        }
    }

    // With no file name this gives the folder itself, which the test of the two folders uses to
    // count its files.
    QString programa(const QString& arquivo = {}) const {
        return QDir(pasta.filePath(QStringLiteral("share/TST"))).filePath(arquivo);
    }
    QString usuario(const QString& arquivo = {}) const {
        return QDir(pasta.filePath(QStringLiteral("usuario/TST"))).filePath(arquivo);
    }
    // Returns void because the ASSERT macros of Google Test can only be used in functions that
    // return nothing.
    static void grava(const QString& path, const QByteArray& conteudo) {
        ASSERT_TRUE(ore::test::writeFile(path, conteudo)) << path.toStdString();
    }
    // The default name is part of the expected error messages, so changing it means changing those
    // texts as well.
    void modelo(const QByteArray& json, const QString& arquivo = QStringLiteral("01-modelo.orl")) {
        grava(programa(arquivo), json);
    }

    // Members are destroyed in reverse order: the designer goes before the data source and data
    // set it refers to, and the folder goes last, once nothing uses its files.
    QTemporaryDir pasta;
    // Answers are handed over before the call that opens a dialog, and what was shown is read from
    // it afterwards.
    ore::test::RecordingUi ui;
    ClientDataSet dados{QStringLiteral("cdsDados")};
    DataSource fonte{QStringLiteral("dtsDados")};
    TReportDesignerDialog designer{stationReports()};
    QVariantMap valores;
};

}  // namespace

// --- Totals, groups, long texts ------------------------------------------------------------------

TEST_F(DesignerTest, EveryTotalIsTheSumOfTheAmountsPrintedAboveIt) {
    // Three lines of 0,336 print 0,34 each: their total prints 1,02, not the 1,01 of 1,008.
    for (int i = 0; i < 3; ++i) linha(1, "N", QStringLiteral("Linha 1.%1").arg(i), 0.336);
    // The total row's own amount is 1,008, which would print as 1,01. The expected 1,02 shows that
    // the printed total is worked out from the lines above and not taken from this row.
    linha(1, "S", QStringLiteral("Produto 1"), 1.008);
    // Here rounding goes the other way: 2,003 prints as 2,00, so the total is 4,00, although 4,006
    // would round to 4,01.
    for (int i = 0; i < 2; ++i) linha(2, "N", QStringLiteral("Linha 2.%1").arg(i), 2.003);
    linha(2, "S", QStringLiteral("Produto 2"), 4.006);
    modelo(kComposicao);
    const QStringList linhas = printedLines(*designer.run(0), 0);
    EXPECT_TRUE(linhas.contains(QStringLiteral("Produto 1 | 1,02"))) << linhas.join('\n').toStdString();
    EXPECT_TRUE(linhas.contains(QStringLiteral("Produto 2 | 4,00"))) << linhas.join('\n').toStdString();
    // The grand total adds the printed amounts as well: 1,02 + 4,00 = 5,02, where the unrounded
    // sum of 5,014 would print 5,01.
    EXPECT_TRUE(linhas.contains(QStringLiteral("Total geral | 5,02"))) << linhas.join('\n').toStdString();
}

// Walks through every page of a report of 450 rows and looks at the two lines right below the
// column titles, where a break in the wrong place would show.
TEST_F(DesignerTest, AContinuedGroupRepeatsItsHeaderAndATotalNeverStandsAloneAtTheTop) {
    grupos(60);
    modelo(kComposicao);
    const auto run = designer.run(0);
    ASSERT_GT(run->pageCount(), 5);
    int continuadas = 0;
    const QList<QStringList> paginas = printedPages(*run);
    for (int p = 0; p < paginas.size(); ++p) {
        const QStringList& l = paginas[p];
        // When the titles are missing, indexOf gives -1 and this becomes 0, which the next
        // assertion catches. Otherwise it is the index of the first line below them.
        const int primeira = int(l.indexOf(QStringLiteral("Nome | Local | Custo"))) + 1;
        ASSERT_GT(primeira, 0) << p;
        // Makes sure that both primeira and primeira + 1 can be read from the list below.
        ASSERT_LT(primeira + 1, l.size()) << p;
        // Every page begins with a group's header, new or repeated, and a line of it follows.
        EXPECT_TRUE(l[primeira].startsWith(QStringLiteral("Grupo ")))
            << p << ": " << l[primeira].toStdString();
        EXPECT_TRUE(l[primeira + 1].startsWith(QStringLiteral("Item ")))
            << p << ": " << l[primeira + 1].toStdString();
        continuadas += l[primeira].endsWith(QStringLiteral("(continuação)"));
    }
    // Without at least one repeated header, the page checks could pass on data whose groups all
    // happened to end at a page break.
    EXPECT_GT(continuadas, 0);
}

// LOCAL gets a column far too narrow for its text, and the first column, of width 3, is too narrow
// for the label of the grand total. Neither may be cut.
TEST_F(DesignerTest, LongTextsGoOnOverMoreLinesAndTheGrandTotalLabelIsWhole) {
    const QString local =
        QStringLiteral("Almoxarifado central de produtos perecíveis refrigerados do bloco B");
    linha(1, "N", QStringLiteral("Farinha"), 1, local);
    linha(1, "S", QStringLiteral("Bolo"), 0);
    modelo(R"({"titulo": "Estreito", "fonte": "dtsDados",
               "colunas": [{"campo": "TIPO", "titulo": "T", "largura": 3},
                           {"campo": "NOME", "largura": 20},
                           {"campo": "LOCAL", "largura": 12},
                           {"campo": "CUSTO", "largura": 10, "formato": "#,##0.00", "total": true}]})");
    const QStringList linhas = printedLines(*designer.run(0), 0);
    const QString tudo = linhas.join(QLatin1Char(' '));
    // The text wraps between words, and pieces of other columns may stand between its parts. So
    // the words are looked for one by one and not as a whole sentence.
    for (const QString& palavra : local.split(QLatin1Char(' ')))
        EXPECT_TRUE(tudo.contains(palavra)) << palavra.toStdString() << " in " << tudo.toStdString();
    // U+2026 is the ellipsis character, which would show that a text had been shortened to fit.
    EXPECT_FALSE(tudo.contains(QChar(0x2026)));
    EXPECT_TRUE(linhas.contains(QStringLiteral("Total geral | 1,00"))) << linhas.join('\n').toStdString();
}

// --- Layout files that do not fit ---------------------------------------------------------------

namespace {

// One faulty layout: nome becomes the end of the test's name, json is the whole file and erro the
// complete message expected, including the line and the place in the file.
struct CasoModelo {
    const char* nome;
    const char* json;
    const char* erro;
};

#define BASE_COLUNAS(c1, c2)                                                                          \
    "{\n  \"titulo\": \"Teste\",\n  \"fonte\": \"dtsDados\",\n  \"colunas\": [\n    " c1 ",\n    " c2 \
    "\n  ]\n}\n"
// Columns without a mistake, used beside the faulty one so that each case has just one thing to
// complain about.
#define NOME_OK "{\"campo\": \"NOME\", \"titulo\": \"Nome\", \"largura\": 30}"
#define CUSTO_OK "{\"campo\": \"CUSTO\", \"largura\": 15, \"formato\": \"#,##0.00\", \"total\": true}"

// A crafted file nested without end, as a fuzzer finds: refused before it can exhaust the stack.
const std::string kAninhado = "{\"titulo\": " + std::string(2000, '[');

// Places in lists count from 1 in the messages, so colunas[1] is the first column. In
// "aninhamentoSemFim" the brackets start at column 12 inside the outer object, which is level 1;
// the 32nd bracket, at column 12 + 31 = 43, opens level 33 and is refused. kAninhado must stay
// defined above this table, which keeps a pointer to its text.
const CasoModelo kModelos[] = {
    {"sintaxe", "{\n  \"titulo\": \"X\",\n  \"fonte\": \"dtsDados\"\n  \"colunas\": []\n}",
     "O relatório 01-modelo.orl não é um arquivo de definição válido: linha 4, coluna 3: esperava ',' ou "
     "'}'."},
    {"virgulaSobrando", "{\"titulo\": \"X\", \"fonte\": \"dtsDados\", \"colunas\": [{\"campo\": \"NOME\"},]}",
     "O relatório 01-modelo.orl não é um arquivo de definição válido: linha 1, coluna 68: vírgula sobrando "
     "antes de ']'."},
    {"chaveErrada", BASE_COLUNAS("{\"campo\": \"NOME\", \"larguar\": 30}", CUSTO_OK),
     "O relatório 01-modelo.orl tem um erro na linha 5 (colunas[1].larguar): a chave \"larguar\" não é "
     "conhecida (quis dizer \"largura\"?)."},
    {"campoErrado", BASE_COLUNAS("{\"campo\": \"NOMEE\"}", CUSTO_OK),
     "O relatório 01-modelo.orl tem um erro na linha 5 (colunas[1].campo): o campo \"NOMEE\" não existe nos "
     "dados do relatório (quis dizer \"NOME\"?)."},
    {"larguraEnorme", BASE_COLUNAS("{\"campo\": \"NOME\", \"largura\": 5000}", CUSTO_OK),
     "O relatório 01-modelo.orl tem um erro na linha 5 (colunas[1].largura): a largura deve estar entre 1 e "
     "100 (é a parte da linha que a coluna ocupa); está 5000."},
    {"formatoDeNumero", BASE_COLUNAS(NOME_OK, "{\"campo\": \"CUSTO\", \"formato\": \"#.##0,00\"}"),
     "O relatório 01-modelo.orl tem um erro na linha 6 (colunas[2].formato): \"#.##0,00\" não é um formato "
     "de número; use, por exemplo, \"#,##0.00\" (o ponto separa as casas decimais, a vírgula os milhares)."},
    {"mesComoMinuto", BASE_COLUNAS(NOME_OK, "{\"campo\": \"DATA\", \"formato\": \"dd/mm/yyyy\"}"),
     "O relatório 01-modelo.orl tem um erro na linha 6 (colunas[2].formato): \"mm\" são os minutos; o mês é "
     "\"MM\"."},
    {"totalDeTexto", BASE_COLUNAS("{\"campo\": \"NOME\", \"total\": true}", CUSTO_OK),
     "O relatório 01-modelo.orl tem um erro na linha 5 (colunas[1].total): só campos de número somam; "
     "\"NOME\" "
     "não é de número."},
    {"alinhamento", BASE_COLUNAS("{\"campo\": \"NOME\", \"alinhamento\": \"meio\"}", CUSTO_OK),
     "O relatório 01-modelo.orl tem um erro na linha 5 (colunas[1].alinhamento): \"meio\" não é um "
     "alinhamento; use esquerda, centro, direita."},
    {"parametroDoSubtitulo",
     "{\n  \"titulo\": \"X\",\n  \"subtitulo\": \"De {P_DTEVENDEE}\",\n  \"parametros\": [\"P_DTEVENDE\"],\n"
     "  \"fonte\": \"dtsDados\",\n  \"colunas\": [{\"campo\": \"NOME\"}]\n}",
     "O relatório 01-modelo.orl tem um erro na linha 3 (subtitulo): {P_DTEVENDEE} não é parâmetro do "
     "relatório (quis dizer \"P_DTEVENDE\"?)."},
    {"fonteInexistente",
     "{\n  \"titulo\": \"X\",\n  \"fonte\": \"dtsOutra\",\n  \"colunas\": [{\"campo\": \"NOME\"}]\n}",
     "O relatório 01-modelo.orl tem um erro na linha 3 (fonte): a fonte de dados \"dtsOutra\" não existe "
     "nesta "
     "tela."},
    {"parametroSemValor",
     "{\n  \"titulo\": \"X\",\n  \"fonte\": \"dtsDados\",\n  \"parametros\": [\"P_DTEVENDE\", "
     "\"P_CDFILAIL\"],\n"
     "  \"colunas\": [{\"campo\": \"NOME\"}]\n}",
     "O relatório 01-modelo.orl tem um erro na linha 4 (parametros[2]): o parâmetro P_CDFILAIL não é "
     "preenchido "
     "por esta tela."},
    {"aninhamentoSemFim", kAninhado.c_str(),
     "O relatório 01-modelo.orl não é um arquivo de definição válido: linha 1, coluna 43: listas e objetos "
     "aninhados em mais de 32 níveis."},
    {"tipoDeCampo",
     "{\n  \"titulo\": \"X\",\n  \"consulta\": \"SELECT 1 AS A\",\n  \"campos\": [{\"nome\": \"A\", "
     "\"tipo\": "
     "\"numerico\"}],\n  \"colunas\": [{\"campo\": \"A\"}]\n}",
     "O relatório 01-modelo.orl tem um erro na linha 4 (campos[1].tipo): \"numerico\" não é um tipo "
     "conhecido; "
     "use texto, numero, inteiro, data."},
};

// Joins the fixture with a parameter, so each case starts with fresh folders, data and recorded
// messages.
class ModeloTest : public DesignerTest, public ::testing::WithParamInterface<CasoModelo> {};

}  // namespace

// Runs each entry of kModelos through a preview and compares the whole message, so any change to a
// wording, a line number or a suggestion shows up here.
TEST_P(ModeloTest, ALayoutThatDoesNotFitSaysWhereAndWhyBeforeAnythingRuns) {
    const CasoModelo& c = GetParam();
    linha(1, "N", QStringLiteral("Farinha"), 1);
    // P_DTEVENDE is the one parameter with a value. P_CDFILAIL gets none, which is the mistake the
    // "parametroSemValor" case reports.
    valores.insert(QStringLiteral("P_DTEVENDE"), QDateTime(QDate(2026, 1, 5), QTime(0, 0)));
    modelo(QByteArray(c.json));
    // guard turns the error into a message on the host and returns false, so the exception does
    // not reach the test.
    EXPECT_FALSE(guard([this] { designer.Preview(0); }));
    EXPECT_EQ(ui.errors(), QStringList{QString::fromUtf8(c.erro)})
        << ui.errors().join(QLatin1Char('|')).toStdString();
    // The layout must be refused before the preview window opens.
    EXPECT_EQ(ui.count(UiKind::RunModal), 0);
}

INSTANTIATE_TEST_SUITE_P(Casos, ModeloTest, ::testing::ValuesIn(kModelos),
                         [](const ::testing::TestParamInfo<CasoModelo>& i) {
                             // Google Test accepts only letters, digits and underscores in these
                             // names, and each name must be unique.
                             return std::string(i.param.nome);
                         });

// --- PDF files ------------------------------------------------------------------------------------

namespace {

// Files beside the PDF that a failed or cancelled run could have left.
QStringList restos(const QString& folder) {
    // The names begin with a dot, so QDir lists them only with the Hidden flag.
    return QDir(folder).entryList({QStringLiteral(".*.pdf.*")}, QDir::Files | QDir::Hidden);
}

// Writes larger than this fail as on a full disk, while the scope lives.
struct DiscoCheio {
    // Lowers the largest file size the process may write. The limit holds for the whole process,
    // so it should be in force only around the write under test.
    explicit DiscoCheio(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &antes);
        // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write fails with an error instead. The destructor puts back the limit but
        // not the signal's handling.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = antes;
        // Only the soft limit changes. The hard limit stays as it was, because a process without
        // privileges could not raise it again afterwards.
        r.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~DiscoCheio() { setrlimit(RLIMIT_FSIZE, &antes); }
    rlimit antes{};
};

}  // namespace

// Tries three destinations that must fail, each for its own reason, and then one that must succeed
// with the same run.
TEST_F(DesignerTest, APdfThatCannotBeWrittenSaysWhyAndLeavesTheOldFileAsItWas) {
    grupos(20);
    modelo(kComposicao);
    const auto run = designer.run(0);
    // A plain file where the first case needs a folder; the folder made next, named like a PDF, is
    // the destination of the second.
    grava(pasta.filePath(QStringLiteral("arquivo.txt")), "não é pasta");
    QDir().mkpath(pasta.filePath(QStringLiteral("pasta.pdf")));
    const QString antigo = pasta.filePath(QStringLiteral("antigo.pdf"));
    grava(antigo, "o relatório de ontem");

    const struct {
        QString destino;
        QString motivo;
        bool discoCheio;
    } casos[] = {
        {pasta.filePath(QStringLiteral("arquivo.txt/r.pdf")),
         QStringLiteral("uma parte do caminho não é uma pasta"), false},
        {pasta.filePath(QStringLiteral("pasta.pdf")),
         QStringLiteral("o destino não é um arquivo comum; escolha outro nome"), false},
        {antigo, QStringLiteral("o arquivo ficou maior do que o disco permite"), true},
    };
    for (const auto& c : casos) {
        // Stays empty when writePdf does not throw, so a write that wrongly succeeds fails the
        // comparison below.
        QString erro;
        try {
            // Declared inside the try block so that the limit is lifted when the exception leaves
            // it, before the message is compared and the later cases write their files.
            std::unique_ptr<DiscoCheio> cheio;
            // 4096 bytes is less than the PDF of these 20 groups needs, so writing fails partway
            // and not at the start.
            if (c.discoCheio) cheio = std::make_unique<DiscoCheio>(4096);
            TReportDesignerDialog::writePdf(*run, c.destino);
        } catch (const ore::Error& e) {
            erro = e.message();
        }
        EXPECT_EQ(erro, QStringLiteral("Não foi possível gravar o arquivo PDF %1: %2.")
                            .arg(QDir::toNativeSeparators(c.destino), c.motivo));
    }
    QFile f(antigo);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("o relatório de ontem"));
    // A failed write must not leave a partly written file in the folder either.
    EXPECT_TRUE(restos(pasta.path()).isEmpty()) << restos(pasta.path()).join(' ').toStdString();

    // Written in full, it replaces the old file.
    TReportDesignerDialog::writePdf(*run, antigo);
    EXPECT_EQ(ore::test::pdfPageCount(antigo), run->pageCount());
}

TEST_F(DesignerTest, ThePdfTextIsFoundAndCopiedAsItWasWritten) {
    // "ff", "fi" and "fl" are where a font substitutes a ligature glyph.
    const QString nomes[] = {QStringLiteral("Buffet de café"), QStringLiteral("Filé ao molho"),
                             QStringLiteral("Waffle com flocos")};
    // The group has no "S" row: this test is only about the names.
    for (const QString& n : nomes) linha(1, "N", n, 2);
    modelo(kComposicao);
    const QString pdf = pasta.filePath(QStringLiteral("texto.pdf"));
    TReportDesignerDialog::writePdf(*designer.run(0), pdf);
    const QString texto = ore::test::pdfText(pdf);
    for (const QString& n : nomes) EXPECT_TRUE(texto.contains(n)) << texto.toStdString();
    // U+FB00 to U+FB06 are the Latin ligature characters. One of them in the text would mean that
    // a search for the plain letters misses the word.
    for (char16_t ligadura = 0xFB00; ligadura <= 0xFB06; ++ligadura)
        EXPECT_FALSE(texto.contains(QChar(ligadura))) << texto.toStdString();
}

// Uses a real SQLite file, because the message must carry the words of the database itself behind
// the Portuguese explanation.
TEST_F(DesignerTest, AQueryTheDatabaseRefusesIsToldInPortugueseWithItsLineAndTheDatabasesWords) {
    const QString banco = pasta.filePath(QStringLiteral("banco.db"));
    {
        // The inner block ends the life of db before removeDatabase is called; Qt warns about a
        // connection that is still in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("preparo"));
        db.setDatabaseName(banco);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE T (A INTEGER)"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("preparo"));
    const QString antes = ore::host::session().databaseUrl;
    // The session's address is shared by the whole program, so the old one is kept and put back at
    // the end.
    ore::host::session().databaseUrl = QStringLiteral("sqlite:") + banco;
    const struct {
        const char* consulta;
        const char* motivo;
        const char* detalhe;
    } casos[] = {
        {"SELECT NADA AS A FROM T", "a consulta cita uma tabela ou coluna que não existe no banco de dados",
         "no such column: NADA"},
        {"SELEC A FROM T", "a consulta tem um erro de escrita", "near \"SELEC\": syntax error"},
    };
    for (const auto& c : casos) {
        // Removes the messages of the case before, since the check below expects exactly one
        // error.
        ui.clear();
        modelo(QByteArray("{\n  \"titulo\": \"X\",\n  \"consulta\": [\n    \"") + c.consulta +
               "\"\n  ],\n  \"campos\": [{\"nome\": \"A\", \"tipo\": \"inteiro\"}],\n"
               "  \"colunas\": [{\"campo\": \"A\"}]\n}\n");
        EXPECT_FALSE(guard([this] { designer.Preview(0); }));
        EXPECT_EQ(ui.errors(),
                  QStringList{QStringLiteral("O relatório 01-modelo.orl tem um erro na linha 3 "
                                             "(consulta): %1.\n\nDetalhe do banco de dados: %2")
                                  .arg(QString::fromUtf8(c.motivo), QString::fromUtf8(c.detalhe))})
            << ui.errors().join(QLatin1Char('|')).toStdString();
    }
    // The connection is closed as well as the address put back, so that later tests do not go on
    // with a database file that is deleted with this fixture.
    ore::host::dtmDBGeral().close();
    ore::host::session().databaseUrl = antes;
}

// Prints twice to the same default file. The first time creates it with two pages; the second
// meets it there, declines to replace it and ends in another file.
TEST_F(DesignerTest, PrintAsksBeforeReplacingTellsWhereAndMakesTheDocumentsFolder) {
    grupos(20);
    modelo(kComposicao);
    const QString docs = pasta.filePath(QStringLiteral("casa/Documents"));
    // The default name is made from the report code and the layout's title, in lower case and
    // without accents: "TST" and "Composição" give TST-composicao.pdf.
    const QString padrao = QDir(docs).filePath(QStringLiteral("TST-composicao.pdf"));
    // The test means nothing if the folder is already there, so this is checked before printing.
    ASSERT_FALSE(QFileInfo::exists(docs));

    // The default destination, in a documents folder that does not exist yet; pages 2 to 3.
    ui.answerRunModal([&](QWidget& w) {
        EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("edtArquivo"))->text(), padrao);
        w.findChild<QSpinBox*>(QStringLiteral("spnDe"))->setValue(2);
        w.findChild<QSpinBox*>(QStringLiteral("spnAte"))->setValue(3);
        return mrOk;
    });
    EXPECT_TRUE(guard([this] { designer.Print(0); }));
    // Pages 2 to 3 include both ends, which makes two pages.
    EXPECT_EQ(ore::test::pdfPageCount(padrao), 2);
    EXPECT_EQ(
        ui.informations(),
        QStringList{
            QStringLiteral("Relatório gravado em %1 (2 página(s)).").arg(QDir::toNativeSeparators(padrao))});

    // The file now exists: "No" comes back to the dialog, where the file chooser picks another.
    ui.clear();
    const QString outro = pasta.filePath(QStringLiteral("outro.pdf"));
    // The answers follow the order of the dialogs: OK on the default file, "No" to replacing it,
    // then the dialog again. The save-file answer is used when btnEscolher is clicked in that
    // second dialog.
    ui.answerRunModal([](QWidget&) { return mrOk; });
    ui.answerMessage(mrNo);
    ui.answerSaveFile(outro);
    ui.answerRunModal([](QWidget& w) {
        w.findChild<QAbstractButton*>(QStringLiteral("btnEscolher"))->click();
        return mrOk;
    });
    EXPECT_TRUE(guard([this] { designer.Print(0); }));
    EXPECT_EQ(ui.messages(), QStringList{QStringLiteral("O arquivo %1 já existe. Deseja substituí-lo?")
                                             .arg(QDir::toNativeSeparators(padrao))});
    // One dialog before the question and one after it: "No" does not end the command.
    EXPECT_EQ(ui.count(UiKind::RunModal), 2);
    EXPECT_EQ(ore::test::pdfPageCount(padrao), 2);  // not replaced
    // The second print leaves the page range alone, so the new file has every page of the report.
    EXPECT_EQ(ore::test::pdfPageCount(outro), designer.run(0)->pageCount());
}

// Here the first dialog sends the report to a printer, and the system's print dialog then decides
// which pages go out.
TEST_F(DesignerTest, ThePrinterDialogChoosesThePagesToPrint) {
    grupos(20);
    modelo(kComposicao);
    const QString pdf = pasta.filePath(QStringLiteral("impressora.pdf"));
    const int paginas = designer.run(0)->pageCount();
    // Pages 2 to 3 are asked for below, so the report must have at least three.
    ASSERT_GE(paginas, 3);
    ui.answerRunModal([](QWidget& w) {
        w.findChild<QComboBox*>(QStringLiteral("cbbDestino"))->setCurrentIndex(1);
        return mrOk;
    });
    ui.answerRunModal([&](QWidget& w) {
        // A cast to a reference throws if another dialog arrives here, so the test cannot go on
        // with the wrong one.
        auto& dlg = dynamic_cast<QPrintDialog&>(w);
        EXPECT_EQ(dlg.maxPage(), paginas);
        // A printer that writes a file, so that the test can read what it was sent.
        dlg.printer()->setOutputFormat(QPrinter::PdfFormat);
        dlg.printer()->setOutputFileName(pdf);
        dlg.printer()->setPrintRange(QPrinter::PageRange);
        // The range is set on the printer itself, as the real dialog would leave it, and the
        // designer has to send only those pages.
        dlg.printer()->setFromTo(2, 3);
        return mrOk;
    });
    EXPECT_TRUE(guard([this] { designer.Print(0); }));
    EXPECT_TRUE(ui.errors().isEmpty()) << ui.errors().join(' ').toStdString();
    EXPECT_EQ(ore::test::pdfPageCount(pdf), 2);
}

TEST_F(DesignerTest, ACancelledRunWritesNothing) {
    grupos(20);
    modelo(kComposicao);
    const auto run = designer.run(0);
    const QString pdf = pasta.filePath(QStringLiteral("cancelado.pdf"));
    // The cancel comes at the second step, when writing is already under way, so there is
    // something to clean up.
    ui.cancelProgressAtStep(2);
    // A cancel is thrown as ore::Abort and not as an error with a message.
    EXPECT_THROW(TReportDesignerDialog::writePdf(*run, pdf), ore::Abort);
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_TRUE(restos(pasta.path()).isEmpty());
    // The progress must be closed on this way out too, not only after a complete file.
    EXPECT_FALSE(ui.progressRunning());
}

// --- The two folders ---------------------------------------------------------------------------------

TEST_F(DesignerTest, TheProgramsLayoutsAreReadInPlaceAndOnlyTheUsersChange) {
    // The program's folder and the user's are read as one list, and the indexes used below are
    // positions in that list, which shift as layouts are added and deleted.
    linha(1, "N", QStringLiteral("Farinha"), 1);
    auto titulo = [](const char* t) {
        return QByteArray(R"({"titulo": ")") + t +
               R"(", "fonte": "dtsDados", "colunas": [{"campo": "NOME"}]})";
    };
    modelo(titulo("A"), QStringLiteral("01-a.orl"));
    modelo(titulo("B corrigido"), QStringLiteral("02-b.orl"));
    grava(usuario(QStringLiteral("02-b.orl")), titulo("B antigo"));  // an old copy from first use
    grava(usuario(QStringLiteral("03-meu.orl")), titulo("Meu"));
    // Both folders have a 02-b.orl, and the program's file hides the user's old copy. This gives A
    // = 0, B = 1 and Meu = 2.
    EXPECT_EQ(designer.reportNames(), (QStringList{"A", "B corrigido", "Meu"}));
    EXPECT_TRUE(designer.isShipped(1));
    EXPECT_FALSE(designer.isShipped(2));

    ui.answerRunModal([](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtTitulo"))->setText(QStringLiteral("Minha cópia"));
        return mrOk;
    });
    // The copy gets the number after the highest one, 04 after 03, and its file name comes from
    // the new title. SaveAs returns its index in the list, 3.
    EXPECT_EQ(designer.SaveAs(0), 3);
    EXPECT_TRUE(QFileInfo::exists(usuario(QStringLiteral("04-minha-copia.orl"))));

    // Layouts of the program can be neither renamed nor deleted; each attempt ends in one error
    // message.
    EXPECT_FALSE(guard([this] { designer.Rename(0); }));
    EXPECT_FALSE(guard([this] { designer.Delete(1); }));
    EXPECT_EQ(ui.errors().size(), 2);

    ui.answerRunModal([](QWidget& w) {
        w.findChild<QLineEdit*>(QStringLiteral("edtTitulo"))->setText(QStringLiteral("Meu novo"));
        return mrOk;
    });
    // Renaming keeps the number 03 and changes only the rest of the file name, so the layout stays
    // at index 2.
    EXPECT_EQ(designer.Rename(2), 2);
    EXPECT_TRUE(QFileInfo::exists(usuario(QStringLiteral("03-meu-novo.orl"))));
    EXPECT_FALSE(QFileInfo::exists(usuario(QStringLiteral("03-meu.orl"))));

    ui.answerMessage(mrYes);
    EXPECT_TRUE(designer.Delete(2));
    // With the renamed layout gone, "Minha cópia" moves from index 3 to 2. The user's old 02-b.orl
    // stays hidden.
    EXPECT_EQ(designer.reportNames(), (QStringList{"A", "B corrigido", "Minha cópia"}));
    // Nothing done above added or removed a file in the program's folder.
    EXPECT_EQ(QDir(programa()).entryList(QDir::Files).size(), 2);
}

// --- Preview and editor ------------------------------------------------------------------------------

TEST_F(DesignerTest, ThePreviewPaintsOnlyThePagesInViewAndMovesThroughThem) {
    // Makes 2988 rows, enough for far more pages than a window can show at once.
    grupos(400);
    modelo(kComposicao);
    const QString pdf = pasta.filePath(QStringLiteral("exportado.pdf"));
    int paginas = 0;
    // Given before the preview opens, because the export button asks for a file while the
    // preview's answer is still running.
    ui.answerSaveFile(pdf);
    ui.answerRunModal([&](QWidget& w) {
        // The answer function has to show the window itself; pages are painted, and can be
        // counted, only once it is on screen.
        w.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w));
        auto* view = w.findChild<ReportPageView*>(QStringLiteral("pgvPaginas"));
        auto* pagina = w.findChild<QSpinBox*>(QStringLiteral("spnPagina"));
        // The ASSERT macros cannot be used in a function that returns a value, so the failure is
        // added by hand and the dialog left before a null pointer is used.
        if (!view || !pagina) {
            ADD_FAILURE() << "sem a vista das páginas";
            return mrCancel;
        }
        paginas = view->pageCount();
        QApplication::processEvents();
        EXPECT_GT(view->paintedPages(), 0);
        EXPECT_LE(view->paintedPages(), 3);

        w.findChild<QAbstractButton*>(QStringLiteral("btnUltima"))->click();
        EXPECT_EQ(pagina->value(), paginas);
        w.findChild<QAbstractButton*>(QStringLiteral("btnAnterior"))->click();
        // The view counts pages from 0 and the spin box from 1, so the page before the last is
        // paginas - 2, and 5 in the box is page 4 in the view.
        EXPECT_EQ(view->currentPage(), paginas - 2);
        pagina->setValue(5);
        EXPECT_EQ(view->currentPage(), 4);
        auto* zoom = w.findChild<QComboBox*>(QStringLiteral("cbbZoom"));
        zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
        // Setting the index from code does not emit activated, which Qt sends only for a choice
        // made by the user.
        Q_EMIT zoom->activated(zoom->currentIndex());
        EXPECT_DOUBLE_EQ(view->zoom(), 2.0);
        // Zooming must keep the reader on the same page.
        EXPECT_EQ(view->currentPage(), 4);
        QApplication::processEvents();
        // The jumps went to both ends of a report of more than 30 pages, so a limit of 8 shows
        // that the pages passed over were not painted.
        EXPECT_LE(view->paintedPages(), 8);

        // Export from the preview: the pages already laid out, no second run.
        w.findChild<QAbstractButton*>(QStringLiteral("btnExportar"))->click();
        return mrOk;
    });
    EXPECT_TRUE(guard([this] { designer.Preview(0); }));
    EXPECT_GT(paginas, 30);
    // The file holds every page, although only a few were painted on screen.
    EXPECT_EQ(ore::test::pdfPageCount(pdf), paginas);
    EXPECT_EQ(ui.informations().size(), 1);
}

TEST_F(DesignerTest, TheEditorSavesAnEditOfTheProgramsLayoutAsTheUsersOwn) {
    grupos(3);
    modelo(kComposicao);
    // Starts at a value that is no layout index, so a signal that was not sent can be told from
    // one that named a layout.
    int escolhido = -2;
    QObject::connect(&designer, &TReportDesignerDialog::layoutsChanged, [&](int i) { escolhido = i; });
    ui.answerRunModal([&](QWidget& w) {
        auto* colunas = w.findChild<QListWidget*>(QStringLiteral("lstColunas"));
        EXPECT_EQ(colunas->count(), 3);
        // Row 1 is LOCAL. Once it is removed, CUSTO moves up, which is why the same row is
        // selected again below to edit its format.
        colunas->setCurrentRow(1);
        w.findChild<QAbstractButton*>(QStringLiteral("btnRemover"))->click();
        w.findChild<QLineEdit*>(QStringLiteral("edtTitulo"))->setText(QStringLiteral("Sem local"));
        // A wrong format is refused with its reason, and the editor stays open.
        colunas->setCurrentRow(1);
        auto* formato = w.findChild<QLineEdit*>(QStringLiteral("edtFormato"));
        formato->setText(QStringLiteral("#.##0,00"));
        // setText does not emit textEdited, which Qt sends only for typing, so the signal is sent
        // here for the editor to notice the change.
        Q_EMIT formato->textEdited(formato->text());
        w.findChild<QAbstractButton*>(QStringLiteral("btnSalvar"))->click();
        EXPECT_EQ(ui.errors().size(), 1);
        EXPECT_TRUE(
            w.findChild<QLabel*>(QStringLiteral("lblErro"))->text().contains(QStringLiteral("#.##0,00")));
        // The refused save must not have accepted the dialog; otherwise the corrected format below
        // would come too late.
        EXPECT_NE(static_cast<QDialog&>(w).result(), QDialog::Accepted);
        formato->setText(QStringLiteral("#,##0.000"));
        Q_EMIT formato->textEdited(formato->text());
        // The pages on the right follow the layout as it changes.
        auto* view = w.findChild<ReportPageView*>(QStringLiteral("pgvPaginas"));
        // The preview may be redone after the change and not at once, so the test waits until its
        // run has the two remaining columns. The run can be null until then.
        EXPECT_TRUE(
            QTest::qWaitFor([view] { return view->run() && view->run()->layout().columns.size() == 2; }));
        w.findChild<QAbstractButton*>(QStringLiteral("btnSalvar"))->click();
        return static_cast<QDialog&>(w).result() == QDialog::Accepted ? mrOk : mrCancel;
    });
    // The edit of layout 0 is stored as a new layout, and Edit returns the index of that one, 1,
    // which the signal must carry too.
    EXPECT_EQ(designer.Edit(0), 1) << ui.errors().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(escolhido, 1);
    EXPECT_EQ(designer.reportNames(), (QStringList{"Composição", "Sem local"}));
    // Loaded from disk, so this checks the file that was written and not what the editor held. 02
    // is the number after the program's 01.
    const ReportLayout salvo = ReportLayout::load(usuario(QStringLiteral("02-sem-local.orl")));
    ASSERT_EQ(salvo.columns.size(), 2);
    EXPECT_EQ(salvo.columns[1].format, QStringLiteral("#,##0.000"));
    // The grouping was not touched in the editor and has to survive the way from file to editor
    // and back.
    EXPECT_EQ(salvo.groupField, QStringLiteral("GRUPO"));
    // The program's file is as it was.
    QFile f(programa(QStringLiteral("01-modelo.orl")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite with the same meaning would fail.
    EXPECT_EQ(f.readAll(), kComposicao);
}

// --- The host's progress dialog ------------------------------------------------------------------

TEST(QtHostUiProgress, CancelIsSeenByTheNextStepAndStopTakesTheDialogAway) {
    // Uses the real host, since the recording one used elsewhere in these tests would not create a
    // Qt dialog.
    QtHostUi real;
    real.progressStart(QStringLiteral("Gravando relatorio.pdf..."), 10);
    EXPECT_TRUE(real.progressStep(1));
    QProgressDialog* dlg = nullptr;
    // The host does not hand out its progress dialog, so it is found by object name among the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("dlgProgresso")) dlg = qobject_cast<QProgressDialog*>(w);
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->labelText(), QStringLiteral("Gravando relatorio.pdf..."));
    dlg->cancel();
    // The cancel is not thrown; the step returns false, and the caller has to stop.
    EXPECT_FALSE(real.progressStep(2));
    // A QPointer becomes null when its object is destroyed, so the last check tells a deleted
    // dialog from a hidden one.
    QPointer<QProgressDialog> gone(dlg);
    real.progressStop();
    EXPECT_TRUE(gone.isNull());
}
