// What a person does with a list besides editing it: sorting it by a title, copying rows out of it,
// exporting it for a spreadsheet, arranging its columns.
#include <widgets/datagrid.h>
#include <widgets/listcommands.h>
#include <widgets/listexport.h>

#include "widgettestutil.h"

#include <data/clientdataset.h>
#include <data/datasource.h>

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <zip.h>

using namespace ore::data;
using namespace ore::widgets;

namespace {

// The columns of the list: its fields under their labels, one of them hidden.
QList<GridColumn> colunas() {
    // An empty title leaves the heading to the field's display label. The order matches the
    // fields, so the column numbers 0 to 3 in the tests mean name, quantity, date and situation.
    return {GridColumn{"NOME", ""}, GridColumn{"QTD", ""}, GridColumn{"DATA", ""}, GridColumn{"SITU", ""},
            GridColumn{"OCULTO", "", false}};
}

// Four records whose values give a different order for each kind of comparison, shown in a
// read-only grid. Read-only matters: a column the person can edit does not sort on a title click.
class ListaTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField("NOME", FieldKind::String, 20).setDisplayLabel("Nome");
        Field& qtd = ds.addField("QTD", FieldKind::Float);
        qtd.setDisplayLabel("Quantidade");
        qtd.setDisplayFormat("#,##0.000");
        ds.addField("DATA", FieldKind::DateTime).setDisplayLabel("Data");
        // Shown through a text rule, as the situation of a quote is: the text decides, not the code.
        ds.addField("SITU", FieldKind::String, 1).setDisplayLabel("Situação");
        // The codes 1, 2, 3 read as Pendente, Aprovado, Fechado, so sorting by code and sorting by
        // text give different orders.
        ds.fieldByName("SITU").setOnGetText([](Field& f, bool) {
            const QString code = f.asString();
            return code == "1" ? QString("Pendente") : code == "2" ? QString("Aprovado") : QString("Fechado");
        });
        ds.addField("OCULTO", FieldKind::String, 5);
        ds.createDataSet();
        const QDateTime noon(QDate(2024, 1, 15), QTime(10, 30));
        const QVariantList rows[] = {
            {"banana", 10.0, QDateTime(QDate(2024, 3, 1), QTime(0, 0)), "1"},
            {"Água", 9.0, noon, "2"},
            {"abacaxi", QVariant(), QDateTime(QDate(2023, 12, 31), QTime(0, 0)), "3"},
            {"Caju", 1234.5, QVariant(), "1"},
        };
        for (const QVariantList& r : rows) {
            ds.append();
            // Rows list four values for five fields, so OCULTO stays null. Null values are
            // skipped, which leaves the quantity of "abacaxi" and the date of "Caju" blank.
            for (int f = 0; f < r.size(); ++f)
                if (!r.at(f).isNull()) ds.field(f).setValue(r.at(f));
            ds.post();
        }
        // Appending the rows fills the change log. Merging it makes changeCount() start at 0,
        // which the sorting test relies on.
        ds.mergeChangeLog();
        ds.first();
        source.setDataSet(&ds);
        auto* layout = new QVBoxLayout(&window);
        grid = new DataGrid(&window);
        grid->setObjectName("dbgLista");
        layout->addWidget(grid);
        grid->setDataSource(&source);
        grid->setColumns(colunas());
        grid->setReadOnly(true);
        window.resize(600, 300);
        wtest::showActive(window);
        grid->setFocus();
    }

    // A column's texts in the order shown.
    QStringList shown(int column = 0) const {
        // Reads through the grid's model, so the result follows the current sort and holds
        // formatted texts.
        QStringList out;
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            out << grid->model()->index(r, column).data().toString();
        return out;
    }
    // Reads the data set directly, which makes it the reference for the order no sort may alter.
    QStringList stored() const {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r) out << ds.valueAt(r, 0).toString();
        return out;
    }
    // The column is a logical index, so the click finds its title even after columns were moved.
    // Five pixels in keeps the press off the section's border, where a header starts a resize.
    void clickTitle(int column) {
        QHeaderView* h = grid->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(column) + 5, h->height() / 2));
    }
    // The row is the position shown, not the record number, so in a sorted grid the same row can
    // mean another record.
    void clickCell(int row, int column, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods,
                          grid->visualRect(grid->model()->index(row, column)).center());
    }

    // The window is declared after the data set and the source and is therefore destroyed first,
    // taking its child grid with it.
    ClientDataSet ds{"cdsLista"};
    DataSource source{"dtsLista"};
    QWidget window;
    DataGrid* grid = nullptr;
};

}  // namespace

// --- Sorting --------------------------------------------------------------------------------

TEST_F(ListaTest, ATitleSortsTheRowsShownAndNeverTheDataSet) {
    QStringList seenByHook;
    grid->onTitleClick = [&](int) { seenByHook = shown(); };
    ds.moveTo(1);
    clickTitle(1);
    EXPECT_EQ(seenByHook, (QStringList{"banana", "Água", "abacaxi", "Caju"}))
        << "the hook runs before the sort";
    // The order is by value with the blank first: null, 9, 10, 1234.5. As texts, "1.234,500" would
    // come before "10,000" and "9,000" last.
    EXPECT_EQ(shown(), (QStringList{"abacaxi", "Água", "banana", "Caju"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // The data set keeps its rows, its log and its cursor; the current cell follows the record.
    EXPECT_EQ(stored(), (QStringList{"banana", "Água", "abacaxi", "Caju"}));
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "Água");
    EXPECT_EQ(grid->currentIndex().row(), 1);

    clickTitle(1);
    EXPECT_EQ(shown(), (QStringList{"Caju", "banana", "Água", "abacaxi"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    // Moving goes by the rows shown.
    QTest::keyClick(grid, Qt::Key_Down);
    // "Água" is at row 2 of the descending order, so Down reaches row 3.
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "abacaxi");
}

// One sorting case: the column, the direction and the names expected from top to bottom. Column -1
// stands for no sort and gives the stored order.
struct CasoOrdem {
    int column;
    Qt::SortOrder order;
    QStringList names;
};

// Joins the fixture with a parameter, so each case starts from a fresh data set and an unsorted
// grid.
class OrdemTest : public ListaTest, public ::testing::WithParamInterface<CasoOrdem> {};

TEST_P(OrdemTest, NumbersAndDatesByValueTextsAsReadBlanksFirstTiesAsStored) {
    grid->sortByColumn(GetParam().column, GetParam().order);
    EXPECT_EQ(shown(), GetParam().names);
}

// Names compare without regard to case or accent; by character code "Caju" would come first and
// "Água" last. Dates go by time: as text, "01/03/2024" would precede "15/01/2024". "banana" and
// "Caju" are both Pendente and keep their stored order in both directions, so descending is not
// simply ascending reversed.
INSTANTIATE_TEST_SUITE_P(
    Casos, OrdemTest,
    ::testing::Values(CasoOrdem{0, Qt::AscendingOrder, {"abacaxi", "Água", "banana", "Caju"}},
                      CasoOrdem{1, Qt::DescendingOrder, {"Caju", "banana", "Água", "abacaxi"}},
                      CasoOrdem{2, Qt::AscendingOrder, {"Caju", "abacaxi", "Água", "banana"}},
                      CasoOrdem{3, Qt::AscendingOrder, {"Água", "abacaxi", "banana", "Caju"}},
                      CasoOrdem{3, Qt::DescendingOrder, {"banana", "Caju", "abacaxi", "Água"}},
                      CasoOrdem{-1, Qt::AscendingOrder, {"banana", "Água", "abacaxi", "Caju"}}));

// Sorting a column while it is being edited would move rows under the person, so a title click
// sorts only where editing is impossible.
TEST_F(ListaTest, OnlyColumnsThePersonCannotChangeSort) {
    int hooked = 0;
    grid->onTitleClick = [&](int) { ++hooked; };
    grid->setReadOnly(false);
    clickTitle(1);
    EXPECT_EQ(grid->sortColumn(), -1);
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), -1) << "no arrow either";
    // A column the screen locks sorts; one the screen takes for a command of its own does not.
    grid->lockedColumn = [](int c) { return c == 0; };
    clickTitle(0);
    EXPECT_EQ(grid->sortColumn(), 0);
    grid->setColumnSortable(0, false);
    // Withdrawing the permission also clears a sort already in force on that column.
    EXPECT_EQ(grid->sortColumn(), -1);
    clickTitle(0);
    EXPECT_EQ(grid->sortColumn(), -1);
    // Three titles were clicked and one click sorted: the hook is called whether or not a sort
    // follows.
    EXPECT_EQ(hooked, 3);
}

TEST_F(ListaTest, EditsAndChangesOfASortedGridReachTheirRecords) {
    grid->setReadOnly(false);
    // A sort requested by code works on an editable grid too; the restriction applies to title
    // clicks.
    grid->sortByColumn(0, Qt::DescendingOrder);
    ASSERT_EQ(shown(), (QStringList{"Caju", "banana", "Água", "abacaxi"}));
    // Row 2 of the descending order is "Água", stored as record 1. A grid that confused the two
    // positions would edit "abacaxi".
    clickCell(2, 1);
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "Água");
    QTest::keyClicks(grid, "7");
    // Return goes to whichever widget has the focus, since typing the digit opens an editor over
    // the cell.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ds.post();
    ASSERT_TRUE(ds.locate("NOME", {"Água"}));
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 7);
    EXPECT_EQ(shown(1).at(2), "7,000");

    ASSERT_TRUE(ds.locate("NOME", {"banana"}));
    ds.deleteRecord();
    // A deletion removes its row and leaves the others in place, without sorting again.
    EXPECT_EQ(shown(), (QStringList{"Caju", "Água", "abacaxi"}));
    ds.append();
    ds.fieldByName("NOME").setValue(QString("Zeca"));
    ds.post();
    EXPECT_EQ(shown(), (QStringList{"Caju", "Água", "abacaxi", "Zeca"})) << "a new row stays where it came";
    EXPECT_EQ(grid->currentIndex().row(), 3);
    // A reload is shown in the order chosen.
    ds.setData(ds.data());
    // Descending order puts "Zeca" on top. It stayed last until now because only loading data
    // applies the sort again.
    EXPECT_EQ(shown(), (QStringList{"Zeca", "Caju", "Água", "abacaxi"}));
    EXPECT_EQ(grid->horizontalHeader()->sortIndicatorSection(), 0);
}

// --- Copy -----------------------------------------------------------------------------------

TEST_F(ListaTest, CtrlCCopiesTheSelectedRowsAsShownUnderTheirTitles) {
    // Qt's own item views answer Ctrl+C with the text of the current cell alone; copying whole
    // rows under their titles is the work of this object.
    new ListCommands(grid);
    // Moves the quantity to the front on screen only. Logical numbers do not change, so column 0
    // below is still the name.
    grid->horizontalHeader()->moveSection(1, 0);
    grid->sortByColumn(0, Qt::AscendingOrder);
    clickCell(0, 0);
    clickCell(1, 0, Qt::ShiftModifier);
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "Água") << "the cursor is the current row";
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // Columns come in the order on screen and the hidden one is left out. The blank quantity of
    // "abacaxi" still takes its place, hence the leading tab, and a date at midnight is shown
    // without a time.
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Quantidade\tNome\tData\tSituação\n"
              "\tabacaxi\t31/12/2023\tFechado\n"
              "9,000\tÁgua\t15/01/2024 10:30:00\tAprovado\n");
    // A click without Shift replaces the selection, so one row is copied. Its missing date leaves
    // two tabs in a row.
    clickCell(3, 0);
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              "Quantidade\tNome\tData\tSituação\n1.234,500\tCaju\t\tPendente\n");
}

TEST_F(ListaTest, TheContextMenuOffersCopyAndExportWhileThereAreRows) {
    auto* commands = new ListCommands(grid);
    QTableView* exported = nullptr;
    commands->onExport = [&](QTableView& v) { exported = &v; };
    // Sends the event to the viewport, as a right click would, and looks for the open popup. This
    // works only if the menu opens without a loop of its own; otherwise sendEvent would not return
    // until it closed.
    auto openMenu = [&] {
        const QPoint at = grid->visualRect(grid->model()->index(0, 0)).center();
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, grid->viewport()->mapToGlobal(at));
        QApplication::sendEvent(grid->viewport(), &e);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    QMenu* menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions().at(0)->text(), "Copiar");
    EXPECT_EQ(menu->actions().at(1)->text(), "Exportar…");
    EXPECT_TRUE(menu->actions().at(1)->isEnabled());
    menu->actions().at(1)->trigger();
    EXPECT_EQ(exported, grid);
    // Must be closed before the second round, or the active popup found there could be this one.
    menu->close();

    // Without rows the menu still opens, but both its actions are disabled.
    ds.close();
    menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    menu->close();
}

// --- Files for spreadsheets -----------------------------------------------------------------

namespace {

// Each cell pairs the text shown with a typed value, and an empty value marks a plain text. The
// first column holds what a text format has to protect: a separator, quotes, a leading blank and a
// line break. The others mix numbers, dates with and without a time, and blanks.
ListTable amostra() {
    ListTable t;
    t.name = "Orçamento/Encomenda";
    t.columns = {{"Nome", 80, ""}, {"Qtde.", 60, "#,##0.000"}, {"Data", 70, ""}, {"Fator", 40, ""}};
    t.rows = {
        {{"a;b", {}},
         {"1.234,500", 1234.5},
         {"01/02/2024", QDateTime(QDate(2024, 2, 1), QTime(0, 0))},
         {"0,25", 0.25}},
        {{"diz \"oi\"", {}},
         {"", {}},
         {"01/02/2024 08:15:00", QDateTime(QDate(2024, 2, 1), QTime(8, 15))},
         {"", {}}},
        {{" margem", {}}, {"-0,500", -0.5}, {"", {}}, {"3", 3.0}},
        {{"duas\nlinhas", {}}, {"2,000", 2.0}, {"", {}}, {"", {}}},
    };
    return t;
}

}  // namespace

// Fields are split by semicolons because the comma is the decimal sign. Numbers lose their
// grouping but keep their decimals: "1.234,500" is written as 1234,500. A text is quoted if it
// holds a separator, a quote, a line break or a leading blank, and inner quotes are doubled. The
// leading bytes are the UTF-8 mark, which lets a spreadsheet read the accents.
TEST(ListaArquivo, CsvIsWhatASpreadsheetInPtBrReadsBack) {
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "Nome;Qtde.;Data;Fator\r\n"
        "\"a;b\";1234,500;01/02/2024;0,25\r\n"
        "\"diz \"\"oi\"\"\";;01/02/2024 08:15:00;\r\n"
        "\" margem\";-0,500;;3\r\n"
        "\"duas\nlinhas\";2,000;;\r\n";
    EXPECT_EQ(csvFile(amostra()), expected);

    // What a spreadsheet would evaluate stays a text, after an apostrophe (OWASP's advice).
    ListTable hostil;
    // What counts is the first character, so "a=b" passes unchanged. The value counts too:
    // "-0,500" in the sample carries a number and stays bare, while "-A1" is only a text and gets
    // the apostrophe.
    hostil.columns = {{"Cliente", 80, ""}};
    for (const char* t : {"=2+3", "+1", "-A1", "@SUM(A1)", "\tx", "\rx", "=HYPERLINK(\"http://x\")", "a=b"})
        hostil.rows.append(QList<ListCell>{ListCell{QString::fromLatin1(t), {}}});
    EXPECT_EQ(csvFile(hostil),
              QByteArray("\xEF\xBB\xBF"
                         "Cliente\r\n\"'=2+3\"\r\n\"'+1\"\r\n\"'-A1\"\r\n\"'@SUM(A1)\"\r\n\"'\tx\"\r\n"
                         "\"'\rx\"\r\n\"'=HYPERLINK(\"\"http://x\"\")\"\r\na=b\r\n"));
    // The same rows as text for the clipboard: nothing may break a line or a cell.
    EXPECT_EQ(tabSeparated(amostra()).split('\n').at(4), "duas linhas\t2,000\t\t");
}

namespace {

// The package read back by libzip's reader: each entry's name, method and bytes, in archive order.
struct Entrada {
    QByteArray name;
    QByteArray data;
    quint16 method = 0;
};

// Returns an empty list after recording a failure if the package cannot be opened, so callers must
// check the size before they index it.
QList<Entrada> entradas(const QByteArray& zip) {
    QList<Entrada> out;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, so the
    // array has to outlive the archive handle.
    zip_source_t* src = zip_source_buffer_create(zip.constData(), zip_uint64_t(zip.size()), 0, &error);
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    if (!z) {
        // A successful open hands the source over to the archive, and zip_close releases it. After
        // a failed open it still belongs to this function.
        if (src) zip_source_free(src);
        ADD_FAILURE() << zip_error_strerror(&error);
        zip_error_fini(&error);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        // st.size is the uncompressed size, so the buffer takes the whole entry and the read below
        // must return exactly that many bytes.
        Entrada e{st.name, QByteArray(qsizetype(st.size), Qt::Uninitialized), st.comp_method};
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        EXPECT_EQ(zip_fread(f, e.data.data(), st.size), zip_int64_t(st.size)) << st.name;
        zip_fclose(f);
        out << e;
    }
    zip_close(z);
    return out;
}

}  // namespace

TEST(ListaArquivo, OdsIsADeflatedPackageWithNumbersAndDatesAsSuch) {
    const QByteArray ods = odsFile(amostra());
    // Readers recognise the format by the mimetype's bytes at offset 38: first, stored, no extra field.
    EXPECT_EQ(ods.mid(30, 8), "mimetype");
    // In a zip local header, bytes 28 and 29 hold the length of the extra field and the name
    // starts at 30. Eight letters of name and no extra field put the content at 38.
    EXPECT_EQ(ods.mid(28, 2), QByteArray(2, '\0'));
    EXPECT_EQ(ods.mid(38, 46), "application/vnd.oasis.opendocument.spreadsheet");
    const QList<Entrada> zip = entradas(ods);
    ASSERT_GE(zip.size(), 3);
    EXPECT_EQ(zip.at(0).name, "mimetype");
    EXPECT_EQ(zip.at(0).method, ZIP_CM_STORE);
    QByteArray content;
    QStringList names;
    for (const Entrada& e : zip) {
        names << QString::fromLatin1(e.name);
        if (e.name != "mimetype") {
            EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name.constData();
        }
        if (e.name == "content.xml") content = e.data;
    }
    // The package must carry the same XML odsContent builds, so the checks below on this entry
    // hold for both.
    EXPECT_EQ(content, odsContent(amostra()));
    EXPECT_TRUE(names.contains("META-INF/manifest.xml"));
    ASSERT_FALSE(content.isEmpty());

    // Cells by row, and the number styles by name.
    QList<QStringList> cells;
    QString sheet;
    QMap<QString, QString> styleOf;     // cell style -> data style
    QMap<QString, QString> decimalsOf;  // data style -> decimal places, grouping
    QString currentStyle;
    QXmlStreamReader x(content);
    while (!x.atEnd()) {
        // readNextStartElement also returns false at an end tag, so the loop goes on until the
        // document ends. This visits the elements at all depths as one flat sequence.
        if (!x.readNextStartElement()) continue;
        const auto a = x.attributes();
        if (x.name() == u"table") sheet = a.value("table:name").toString();
        // Remembered because the decimals sit on a child element that does not repeat the style's
        // name.
        if (x.name() == u"number-style") currentStyle = a.value("style:name").toString();
        if (x.name() == u"number" && x.prefix() == u"number")
            decimalsOf[currentStyle] =
                a.value("number:decimal-places").toString() + "," + a.value("number:grouping").toString();
        if (x.name() == u"style" && a.hasAttribute("style:data-style-name"))
            styleOf[a.value("style:name").toString()] = a.value("style:data-style-name").toString();
        if (x.name() == u"table-row") cells << QStringList();
        if (x.name() == u"table-cell") {
            const QString type = a.value("office:value-type").toString();
            QString v =
                type + ":" + a.value("office:value").toString() + a.value("office:date-value").toString();
            // Follows two links, from the cell's style to its data style and from there to its
            // decimals. The quantity 1234.5 becomes "float:1234.5@3,true", while the factor's
            // column has no format, so nothing follows the "@".
            if (type == "float")
                v += "@" + decimalsOf.value(styleOf.value(a.value("table:style-name").toString()));
            cells.last() << v;
        }
    }
    // Sheet names may not contain a slash, so the one in the list's name is replaced by a hyphen.
    EXPECT_EQ(sheet, "Orçamento-Encomenda");
    ASSERT_EQ(cells.size(), 5);
    EXPECT_EQ(cells.at(0), (QStringList{"string:", "string:", "string:", "string:"}));
    EXPECT_EQ(cells.at(1), (QStringList{"string:", "float:1234.5@3,true", "date:2024-02-01", "float:0.25@"}));
    // A blank cell has neither type nor value, which leaves just the colon. The time is written
    // only when it is not midnight.
    EXPECT_EQ(cells.at(2), (QStringList{"string:", ":", "date:2024-02-01T08:15:00", ":"}));
    EXPECT_EQ(cells.at(3).at(1), "float:-0.5@3,true");
}

// --- Column arrangement ---------------------------------------------------------------------

TEST_F(ListaTest, TheColumnsAsArrangedOutliveReloadsAndComeBackOnAnotherGrid) {
    QHeaderView* h = grid->horizontalHeader();
    // moveSection takes positions on screen, hence visualIndex, while resizeSection takes the
    // logical number: the situation moves to the front and the name gets the width.
    h->moveSection(h->visualIndex(3), 0);
    h->resizeSection(0, 173);
    const DataPacket packet = ds.data();
    ds.close();
    ds.setData(packet);
    EXPECT_EQ(h->sectionSize(0), 173) << "a reload gives no column its width back";
    // Only the width the person gave is kept; the others follow the font of the next start.
    const QString layout = grid->columnLayout();
    // Fields are listed in the order on screen, the hidden one included, and a width follows only
    // the column that was resized.
    EXPECT_EQ(layout, "SITU;NOME:173;QTD;DATA;OCULTO");

    DataGrid outra;
    outra.setDataSource(&source);
    outra.setColumns(colunas());
    // The entry for an unknown field is skipped, so a layout saved when the list had other columns
    // can still be applied.
    outra.setColumnLayout("NADA:40;" + layout);
    EXPECT_EQ(outra.columnLayout(), layout);
    // Both grids share this source, so the reload reaches the second one too and must not undo the
    // width it restored.
    ds.setData(ds.data());
    EXPECT_EQ(outra.horizontalHeader()->sectionSize(0), 173);
}
