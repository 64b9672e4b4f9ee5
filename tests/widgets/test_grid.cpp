#include <widgets/datagrid.h>
#include <widgets/keyhooks.h>

#include "widgettestutil.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>

#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <functional>

using namespace ore::data;
using namespace ore::widgets;

namespace {

class DataGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        ds.addField("NOME", FieldKind::String, 20);
        ds.addField("QTD", FieldKind::Float);
        ds.createDataSet();
        for (int i = 0; i < 3; ++i) {
            ds.append();
            ds.fieldByName("NOME").setValue(QString("P%1").arg(i));
            ds.fieldByName("QTD").setValue(double(i));
            ds.post();
        }
        ds.first();
        source.setDataSet(&ds);
        auto* layout = new QVBoxLayout(&window);
        grid = new DataGrid(&window);
        layout->addWidget(grid);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        grid->setDataSource(&source);
        grid->setColumns({GridColumn{"NOME", "Nome"}, GridColumn{"QTD", "Quantidade"}});
        window.resize(400, 300);
        wtest::showActive(window);
        grid->setFocus();
    }

    void selectCell(int row, const QString& field) {
        ds.moveTo(row);
        grid->setSelectedField(field);
    }

    ClientDataSet ds{"cdsGrade"};
    DataSource source{"dtsGrade"};
    QWidget window;
    DataGrid* grid = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(DataGridTest, TypingOpensTheEditorAndStoresThroughTheField) {
    selectCell(1, "QTD");
    EXPECT_EQ(grid->selectedField()->fieldName(), "QTD");
    QTest::keyClicks(grid, "12,5");  // the grid hands what follows the first key to its editor
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->editorText(), "12,5");  // the typed text replaced the cell's
    // The first key started the row's edit; the value waits for the cell to be left.
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 12.5);
    QTest::keyClick(grid, Qt::Key_Up);  // leaving the row posts it
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recNo(), 0);

    // A command that ends the edit (here a cancel) takes the open editor with it, so that its text
    // is never stored into the row afterwards.
    QTest::keyClicks(grid, "7");
    ASSERT_TRUE(grid->editorOpen());
    ds.cancel();
    EXPECT_FALSE(grid->editorOpen());
    other->setFocus();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 0);
}

TEST_F(DataGridTest, NumbersTakeOnlyTheCharactersOfANumber) {
    wtest::ReportedErrors errors;
    selectCell(1, "QTD");
    QTest::keyClicks(grid, "a1b2");  // a refused letter does not even open the editor
    EXPECT_EQ(grid->editorText(), "12");
    QTest::keyClick(grid->editor(), Qt::Key_Escape);
    QTest::keyClick(grid, Qt::Key_Escape);

    // A thousands point typed stops the typing, visibly: "2.5" never stands as 25. Nothing but the
    // decimal comma or a mend goes on, and nothing stores the text meanwhile.
    const double before = ds.fieldByName("QTD").asFloat();
    QTest::keyClicks(grid, "2.5");
    EXPECT_EQ(grid->editorText(), "2");
    EXPECT_TRUE(grid->typingStopped());
    EXPECT_TRUE(grid->editor()->property("ore_refused").toBool());
    QTest::keyClick(grid->editor(), Qt::Key_Return);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_FALSE(grid->commitEditor());
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), before);
    QTest::keyClicks(grid->editor(), ",5");
    EXPECT_EQ(grid->editorText(), "2,5");
    EXPECT_FALSE(grid->typingStopped());
    QTest::keyClick(grid->editor(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 2.5);
    // Backspace mends it too; a point typed first opens the cell marked, with its text.
    QTest::keyClicks(grid, ".");
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_TRUE(grid->typingStopped());
    EXPECT_EQ(grid->editorText(), "2,5");
    QTest::keyClick(grid->editor(), Qt::Key_Backspace);
    EXPECT_FALSE(grid->typingStopped());
    QTest::keyClick(grid->editor(), Qt::Key_Escape);
    QTest::keyClick(grid, Qt::Key_Escape);

    // The keypad's decimal key is the decimal comma, whatever the layout makes it send.
    for (const char* sent : {".", ","}) {
        QTest::keyClicks(grid, "3");
        QTest::sendKeyEvent(QTest::Click, grid->editor(), sent[0] == '.' ? Qt::Key_Period : Qt::Key_Comma,
                            QString::fromLatin1(sent), Qt::KeypadModifier);
        QTest::keyClicks(grid->editor(), "7");
        EXPECT_EQ(grid->editorText(), "3,7") << sent;
        EXPECT_FALSE(grid->typingStopped()) << sent;
        QTest::keyClick(grid->editor(), Qt::Key_Escape);
        QTest::keyClick(grid, Qt::Key_Escape);
    }

    // A thousands point out of place (pasted, say) is refused as the text is stored, never read as
    // another number.
    QTest::keyClicks(grid, "1");
    grid->editor()->setText("1.5,2");
    QTest::keyClick(grid->editor(), Qt::Key_Return);
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages.first().contains("1.5,2")) << errors.messages.first().toStdString();
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 1);
    EXPECT_EQ(grid->editorText(), "1.5,2");
    grid->editor()->setText("1.234,5");
    QTest::keyClick(grid->editor(), Qt::Key_Return);
    EXPECT_EQ(errors.messages.size(), 1);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 1234.5);
}

TEST_F(DataGridTest, ARefusedValueKeepsItsCellEditorTheFocusAndTheRowInEdit) {
    QStringList errors;
    bool boxTakesFocus = false;
    // The error box of a real desktop takes the activation while it is up.
    setErrorReporter([&](const QString& m) {
        errors << m;
        if (!boxTakesFocus) return;
        QWidget box;
        wtest::showActive(box);
    });
    ds.fieldByName("QTD").setRange(0, 100);
    struct Way {
        const char* name;
        std::function<void()> leave;
        bool box = false;
    };
    auto clickAt = [&](int row, int column) {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->visualRect(grid->model()->index(row, column)).center());
    };
    const Way ways[] = {
        {"Enter", [&] { QTest::keyClick(grid->editor(), Qt::Key_Return); }},
        {"Enter, the box taking the activation", [&] { QTest::keyClick(grid->editor(), Qt::Key_Return); },
         true},
        {"Tab", [&] { QTest::keyClick(grid->editor(), Qt::Key_Tab); }},
        {"Down", [&] { QTest::keyClick(grid->editor(), Qt::Key_Down); }},
        {"Up", [&] { QTest::keyClick(grid->editor(), Qt::Key_Up); }},
        {"a click on another row", [&] { clickAt(2, 0); }},
        {"a click on another control", [&] { QTest::mouseClick(other, Qt::LeftButton); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        errors.clear();
        boxTakesFocus = way.box;
        selectCell(1, "QTD");
        QTest::keyClicks(grid, "500");
        ASSERT_TRUE(grid->editorOpen());
        way.leave();
        if (way.box) wtest::showActive(window);  // the window manager gives the window back
        EXPECT_EQ(errors.size(), 1);
        ASSERT_TRUE(grid->editorOpen());
        EXPECT_EQ(grid->editorText(), "500");
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(grid->editor()));
        EXPECT_EQ(grid->currentIndex(), grid->model()->index(1, 1));
        EXPECT_EQ(ds.recNo(), 1);
        EXPECT_EQ(ds.state(), DataSetState::Edit);
        EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 1);
        // Escape gives the cell its stored text back, a second one cancels the row.
        QTest::keyClick(grid->editor(), Qt::Key_Escape);
        EXPECT_FALSE(grid->editorOpen());
        EXPECT_EQ(ds.state(), DataSetState::Edit);
        QTest::keyClick(grid, Qt::Key_Escape);
        EXPECT_EQ(ds.state(), DataSetState::Browse);
    }
    setErrorReporter({});
}

TEST_F(DataGridTest, EscapeCancelsTheRowWhateverTheKeyRulesDoWithItsCharacter) {
    // Rules as a locked column's: no character passes.
    grid->keyHooks.onKeyPress = [](QChar& ch) { ch = QChar(); };
    selectCell(1, "NOME");
    ds.edit();
    ds.fieldByName("NOME").setValue(QString("mudado"));
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "P1");

    // With the cell's editor open and untouched, one Escape closes it and cancels the row.
    ds.edit();
    ds.fieldByName("NOME").setValue(QString("mudado"));
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->editorOpen());
    QTest::keyClick(grid->editor(), Qt::Key_Escape);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "P1");
}

TEST_F(DataGridTest, TheCurrentCellNeverStandsInAHiddenColumn) {
    grid->setColumns({GridColumn{"QTD", "", false}, GridColumn{"NOME", "Nome"}});
    EXPECT_EQ(grid->currentIndex().column(), 1);
    ds.setData(ds.data());  // reloaded, as a retrieval does behind a hidden page
    EXPECT_EQ(grid->currentIndex().column(), 1);
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(grid->editorOpen());
    EXPECT_EQ(grid->editorText(), "P0");
}

TEST_F(DataGridTest, CtrlSpaceAndCtrlClickKeepTheSelection) {
    selectCell(1, "NOME");
    const QModelIndex cell = grid->currentIndex();
    QTest::keyClick(grid, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(grid->selectionModel()->isSelected(cell));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::ControlModifier, grid->visualRect(cell).center());
    EXPECT_TRUE(grid->selectionModel()->isSelected(cell));
    EXPECT_EQ(grid->currentIndex(), cell);
}

TEST_F(DataGridTest, KeyHooksSeeAndSwallowKeysBeforeTheGridAndInsideTheEditor) {
    QStringList seen;
    grid->keyHooks.onKeyDown = [&](int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Delete) key = 0;
    };
    grid->keyHooks.onKeyPress = [&](QChar& ch) {
        seen << QString(ch);
        if (ch == QLatin1Char('x')) ch = QChar();
    };
    // Keys typed at the focus (the editor once open) and keys sent to the grid itself alike.
    for (const bool toGrid : {false, true}) {
        SCOPED_TRACE(toGrid ? "sent to the grid" : "typed at the focus");
        seen.clear();
        selectCell(0, "NOME");
        if (toGrid)
            QTest::keyClicks(grid, "ax");
        else
            wtest::typeText("ax");  // 'a' opens the editor, 'x' typed inside it
        ASSERT_TRUE(grid->editorOpen());
        EXPECT_EQ(grid->editorText(), "a");
        QTest::keyClicks(toGrid ? static_cast<QWidget*>(grid) : grid->editor(), "bc");
        EXPECT_EQ(grid->editorText(), "abc");
        EXPECT_EQ(seen, (QStringList{"a", "x", "b", "c"}));  // each key once
        if (toGrid) break;
        QTest::keyClick(grid->editor(), Qt::Key_Escape);
        ds.cancel();
    }

    QTest::keyClick(grid->editor(), Qt::Key_Home);
    QTest::keyClick(grid->editor(), Qt::Key_Delete);  // swallowed inside the editor
    EXPECT_EQ(grid->editorText(), "abc");
    QTest::keyClick(grid->editor(), Qt::Key_End);
    QTest::keyClick(grid->editor(), Qt::Key_Backspace);  // passes
    EXPECT_EQ(grid->editorText(), "ab");

    // A key the editor leaves (Down) goes on to the grid, past the hooks once: the row changes.
    int downs = 0;
    grid->keyHooks.onKeyDown = [&](int& key, Qt::KeyboardModifiers) {
        if (key == Qt::Key_Delete) key = 0;
        if (key == Qt::Key_Down) ++downs;
    };
    QTest::keyClick(grid->editor(), Qt::Key_Down);
    EXPECT_EQ(downs, 1);
    EXPECT_FALSE(grid->editorOpen());
    EXPECT_EQ(ds.recNo(), 1);
    ds.first();
    EXPECT_EQ(ds.fieldByName("NOME").asString(), "ab");  // stored and posted on the way

    // A swallowed character never opens the editor.
    QTest::keyClick(grid, Qt::Key_X);
    EXPECT_FALSE(grid->editorOpen());

    // A hook that aborts swallows the key as well.
    grid->keyHooks.onKeyPress = [](QChar&) { throw ore::Abort(); };
    QTest::keyClick(grid, Qt::Key_A);
    EXPECT_FALSE(grid->editorOpen());
}

TEST_F(DataGridTest, TheFormSeesKeysBeforeTheGridAndAChangedKeyReachesTheGrid) {
    KeyPreview preview(&window);
    QStringList order;
    preview.hooks.onKeyPress = [&](QChar& ch) {
        order << "form:" + QString(ch);
        if (ch == QLatin1Char('a')) ch = QLatin1Char('b');
    };
    grid->keyHooks.onKeyPress = [&](QChar& ch) { order << "grid:" + QString(ch); };
    selectCell(0, "NOME");
    wtest::typeText("ac");
    EXPECT_EQ(order, (QStringList{"form:a", "grid:b", "form:c", "grid:c"}));
    EXPECT_EQ(grid->editorText(), "bc");
}

TEST_F(DataGridTest, MovingPastTheLastRowAppendsUnlessBeforeInsertAborts) {
    struct Way {
        const char* name;
        std::function<void()> press;
    };
    const Way ways[] = {
        {"Down", [&] { QTest::keyClick(grid, Qt::Key_Down); }},
        {"Tab on the last cell",
         [&] {
             grid->setSelectedField("QTD");
             QTest::keyClick(grid, Qt::Key_Tab);
         }},
        {"Tab in the last cell's editor",
         [&] {
             grid->setSelectedField("QTD");
             QTest::keyClick(grid, Qt::Key_F2);
             ASSERT_TRUE(grid->editorOpen());
             QTest::keyClick(grid->editor(), Qt::Key_Tab);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        const int rows = ds.recordCount();
        ds.last();
        ds.beforeInsert = [](ClientDataSet&) { throw ore::Abort(); };
        way.press();
        EXPECT_EQ(ds.recordCount(), rows);
        EXPECT_EQ(ds.state(), DataSetState::Browse);
        ds.beforeInsert = nullptr;
        ds.last();
        way.press();
        EXPECT_EQ(ds.recordCount(), rows + 1);
        EXPECT_EQ(ds.state(), DataSetState::Insert);
        EXPECT_EQ(grid->currentIndex().row(), rows);
        ds.fieldByName("NOME").setValue(QString("novo"));
        ds.post();
    }
}

TEST_F(DataGridTest, AGridThatAppendsNoRowsLetsTabOutAtItsEnds) {
    auto* before = new QLineEdit(&window);
    before->show();
    QWidget::setTabOrder(before, grid);
    QWidget::setTabOrder(grid, other);
    grid->setReadOnly(true);
    // Inside the list Tab and Shift+Tab go from cell to cell.
    selectCell(1, "NOME");
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->selectedField()->fieldName(), "QTD");
    // Past the last cell to the next control, before the first to the previous one; the cursor stays.
    ds.last();
    grid->setSelectedField("QTD");
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(ds.recordCount(), 3);
    grid->setFocus();
    selectCell(0, "NOME");
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(before->hasFocus());
    EXPECT_EQ(ds.recNo(), 0);
}

TEST_F(DataGridTest, ACellSpeaksItsOwnTextWhereTheScreenGivesOne) {
    DataTableModel* model = grid->dataModel();
    const QModelIndex quantity = model->index(2, 1);
    EXPECT_FALSE(model->data(quantity, Qt::AccessibleTextRole).isValid());
    // The fields of the cell's own row are current while the text is made.
    model->accessibleText = [](int column, Field& f) {
        return column == 1 ? f.dataSet().fieldByName("NOME").asString() + ": " + f.displayText() : QString();
    };
    EXPECT_EQ(model->data(quantity, Qt::AccessibleTextRole).toString(),
              "P2: " + model->data(quantity).toString());
    EXPECT_FALSE(model->data(model->index(2, 0), Qt::AccessibleTextRole).isValid());
    EXPECT_EQ(ds.recNo(), 0);
}

TEST_F(DataGridTest, CancelOnExitDropsAPendingInsert) {
    grid->setCancelOnExit(true);
    ds.last();
    QTest::keyClick(grid, Qt::Key_Down);
    ASSERT_EQ(ds.state(), DataSetState::Insert);
    other->setFocus();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 3);

    // A new row with a value typed stays for the screen to post or cancel.
    grid->setFocus();
    ds.last();
    QTest::keyClick(grid, Qt::Key_Down);
    ds.fieldByName("NOME").setValue(QString("digitado"));
    other->setFocus();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.recordCount(), 4);
}

TEST_F(DataGridTest, ReadOnlyGridOpensNoEditor) {
    grid->setReadOnly(true);
    ds.last();
    QTest::keyClicks(grid, "P0");  // letters do not jump to the row that starts so
    EXPECT_EQ(ds.recNo(), 2);
    selectCell(0, "NOME");
    QTest::keyClicks(grid, "z");
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_FALSE(grid->editorOpen());
    ds.last();
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST_F(DataGridTest, DrawingHookRunsAfterTheDefaultOnTheDrawnRow) {
    struct Drawn {
        int column;
        QString name;
        bool selected;
    };
    QList<Drawn> drawn;
    grid->onDrawColumnCell = [&](QPainter& p, const QRect& rect, int column, Field& field, DrawState state) {
        // The fields read the row being drawn, not the cursor's.
        drawn << Drawn{column, ds.fieldByName("NOME").asString(), state.selected};
        EXPECT_EQ(field.fieldName(), column == 0 ? "NOME" : "QTD");
        p.fillRect(rect, Qt::red);
    };
    selectCell(2, "QTD");
    const QImage image = grid->viewport()->grab().toImage();
    QStringList names;
    int selected = 0;
    for (const auto& d : drawn) {
        if (!names.contains(d.name)) names << d.name;
        if (d.selected) {
            ++selected;
            EXPECT_EQ(d.name, "P2");
            EXPECT_EQ(d.column, 1);
        }
    }
    names.sort();
    EXPECT_EQ(names, (QStringList{"P0", "P1", "P2"}));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(ds.recNo(), 2);
    const QRect cell = grid->visualRect(grid->model()->index(0, 0));
    EXPECT_EQ(image.pixelColor(cell.center()), QColor(Qt::red));  // drawn over the default
}

TEST_F(DataGridTest, ErrorsWhilePaintingOpenNoDialog) {
    // A dialog opened from inside a paint would paint again from inside itself.
    wtest::ReportedErrors errors;
    int calls = 0;
    grid->onDrawColumnCell = [&](QPainter&, const QRect&, int, Field&, DrawState) {
        ++calls;
        throw ore::Error("falha ao desenhar");
    };
    ds.fieldByName("NOME").setOnGetText([](Field&, bool) -> QString { throw ore::Error("falha no texto"); });
    grid->viewport()->grab();
    EXPECT_GT(calls, 1);  // every cell still drawn
    EXPECT_TRUE(errors.messages.isEmpty());
    ds.fieldByName("NOME").setOnGetText({});
}

TEST_F(DataGridTest, ClicksOnCellsAndTitlesReachTheScreenWithoutMovingByTitle) {
    int cell = -1;
    int title = -1;
    grid->onCellClick = [&](int c) { cell = c; };
    grid->onTitleClick = [&](int c) { title = c; };
    ds.moveTo(1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                      grid->visualRect(grid->model()->index(2, 1)).center());
    EXPECT_EQ(cell, 1);
    EXPECT_EQ(ds.recNo(), 2);
    auto* header = grid->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(title, 0);
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(grid->columnOf("qtd"), 1);
    EXPECT_EQ(grid->columnOf("NADA"), -1);
}

}  // namespace
