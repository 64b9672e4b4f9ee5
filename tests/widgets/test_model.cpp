/*
 * Checks that a table model stays in step with the data set behind it and with a view's current
 * row. Each test starts from a fixture holding three posted rows, drives the data set or the
 * model, and compares what the model displays with what the fields display. Control runs both
 * ways: data set calls must surface as model signals and a moved view selection, while edits and
 * selections made on the Qt side must reach the data set's state and cursor.
 */
#include <widgets/datatablemodel.h>

#include "widgettestutil.h"

#include <data/clientdataset.h>
#include <data/errors.h>

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTableView>

using namespace ore::data;
using namespace ore::widgets;

namespace {

class DataTableModelTest : public ::testing::Test {
protected:
    // Fields are defined before createDataSet and rows added before the model is attached, so the
    // model first meets an already filled set: C0/0, C1/1.5, C2/3.
    void SetUp() override {
        ds.addField("CODIGO", FieldKind::String, 10);
        auto& q = ds.addField("QTD", FieldKind::Float);
        q.setDisplayFormat("#,##0.000");
        q.setRange(0, 100000);
        ds.createDataSet();
        for (int i = 0; i < 3; ++i) addRow(QString("C%1").arg(i), i * 1.5);
        model.setDataSet(&ds);
        model.setColumns({GridColumn{"CODIGO", "Código"}, GridColumn{"QTD", "Quantidade"}});
    }
    void addRow(const QString& code, double q) {
        ds.append();
        ds.fieldByName("CODIGO").setValue(code);
        ds.fieldByName("QTD").setValue(q);
        ds.post();
    }
    // The model shows exactly the data set's rows, in its order.
    void expectInStep() {
        // Fatal assertion, because the loop below indexes the model by the data set's count; it
        // leaves only this helper, not the calling test.
        ASSERT_EQ(model.rowCount(), ds.recordCount());
        for (int r = 0; r < ds.recordCount(); ++r) {
            // Field reads depend on the active row, so each pass points them at row r before
            // comparing.
            ClientDataSet::ActiveRowScope scope(ds, r);
            EXPECT_EQ(model.index(r, 0).data().toString(), ds.fieldByName("CODIGO").displayText()) << r;
            EXPECT_EQ(model.index(r, 1).data().toString(), ds.fieldByName("QTD").displayText()) << r;
        }
    }

    // Declared before the model, so it is destroyed after it and the model's pointer stays valid
    // throughout.
    ClientDataSet ds{"cdsTeste"};
    DataTableModel model;
};

TEST_F(DataTableModelTest, FollowsInsertsRemovalsChangesAndResetsInQtOrder) {
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Around each announced change the data set must still hold the old row count.
    int before = -1;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, [&] { before = ds.recordCount(); });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                     [&] { EXPECT_EQ(ds.recordCount(), before + 1); });
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, [&] { before = ds.recordCount(); });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&] { EXPECT_EQ(ds.recordCount(), before - 1); });
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

    // Rows go from 3 to 4: the about-to signal stores 3 in before, and the inserted signal must
    // then see 4.
    addRow("C3", 9);
    expectInStep();
    ds.moveTo(1);
    ds.insert();
    ds.fieldByName("CODIGO").setValue("NOVO");
    ds.post();
    expectInStep();
    EXPECT_EQ(model.index(1, 0).data().toString(), "NOVO");

    // After NOVO went in at row 1 the order is C0, NOVO, C1, C2, C3, so this edits C1.
    ds.moveTo(2);
    ds.edit();
    ds.fieldByName("QTD").setValue(1234.5);
    ds.post();
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(model.index(2, 1).data().toString(), "1.234,500");

    ds.moveTo(0);
    ds.deleteRecord();
    expectInStep();

    const int rows = ds.recordCount();
    ds.insert();
    ds.cancel();  // the announced row goes again
    EXPECT_EQ(ds.recordCount(), rows);
    expectInStep();
    ds.last();
    ds.append();
    // The read must not disturb the pending append, or the cancel below would not restore the old
    // count.
    model.index(0, 0).data();  // reading another row meanwhile
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), rows);
    expectInStep();

    ds.setFilter("CODIGO = 'C3'");
    ds.setFiltered(true);
    expectInStep();
    EXPECT_EQ(model.rowCount(), 1);
    ds.setFiltered(false);
    ds.setIndexFieldNames("CODIGO");
    expectInStep();

    ds.close();
    EXPECT_EQ(model.rowCount(), 0);
    ds.createDataSet();
    addRow("X", 1);
    expectInStep();
    // A lower bound: filtering on and off, reordering, closing and reopening may each reset, and
    // extra resets are accepted.
    EXPECT_GE(resets.size(), 4);

    // Changes made while the controls are disabled arrive as one reset when they are enabled.
    ds.disableControls();
    addRow("Y", 2);
    addRow("Z", 3);
    ds.enableControls();
    expectInStep();
}

TEST_F(DataTableModelTest, TitlesAlignmentAndEditThroughFieldText) {
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Quantidade");
    EXPECT_TRUE(model.index(0, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignRight);
    EXPECT_TRUE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);

    // The text uses a decimal comma. setData moves the cursor to row 1 and leaves the record in
    // Edit, so posting stays with the caller.
    ASSERT_TRUE(model.setData(model.index(1, 1), "12,5"));
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 12.5);
    EXPECT_EQ(model.index(1, 1).data().toString(), "12,500");
    // Stores 12.5, which is the value the cancel after the refused 500000 (maximum 100000) must
    // leave behind.
    ds.post();

    // A value outside the range is refused, reported, and the old value stays.
    wtest::ReportedErrors errors;
    EXPECT_FALSE(model.setData(model.index(1, 1), "500000"));
    ASSERT_EQ(errors.messages.size(), 1);
    ds.cancel();
    EXPECT_DOUBLE_EQ(ds.fieldByName("QTD").asFloat(), 12.5);

    model.setReadOnly(true);
    EXPECT_FALSE(model.flags(model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 1), "1"));
}

TEST_F(DataTableModelTest, ViewCurrentRowAndCursorFollowEachOther) {
    QTableView view;
    view.setModel(&model);
    // Must follow setModel, since that call gives the view a new selection model.
    model.bindSelection(view.selectionModel());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    ds.moveTo(2);
    EXPECT_EQ(view.currentIndex().row(), 2);
    // Column 1 rather than 0, so that the later column checks would notice a fall back to the
    // first column.
    view.setCurrentIndex(model.index(0, 1));
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_EQ(view.currentIndex().column(), 1);
    ds.last();
    EXPECT_EQ(view.currentIndex().row(), ds.recordCount() - 1);
    EXPECT_EQ(view.currentIndex().column(), 1);  // the column stays
    ds.setIndexFieldNames("QTD");                // a reset keeps the row of the cursor and the column
    EXPECT_EQ(view.currentIndex().row(), ds.recNo());
    EXPECT_EQ(view.currentIndex().column(), 1);

    // A pending edit that cannot be posted keeps the cursor, and the view goes back to it.
    ds.beforePost = [](ClientDataSet&) { throw ore::Abort(); };
    ds.moveTo(1);
    ds.edit();
    ds.fieldByName("QTD").setValue(7.0);
    // Leaving row 1 requires a post, which the hook aborts, so the cursor stays at 1 and the
    // view's move to row 0 is undone.
    view.setCurrentIndex(model.index(0, 0));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(view.currentIndex().row(), 1);
    // Removed so that the hook cannot abort posts in the steps that follow.
    ds.beforePost = nullptr;
    ds.cancel();

    // Cancelling an appended row removes it; the view's own move off the removed row posts nothing.
    const int rows = ds.recordCount();
    ds.last();
    ds.append();
    // The appended row's zero-based index equals the old count: with 3 rows it is row 3.
    EXPECT_EQ(view.currentIndex().row(), rows);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), rows);
    EXPECT_EQ(view.currentIndex().row(), ds.recNo());

    ds.close();
    EXPECT_FALSE(view.currentIndex().isValid());
}

}  // namespace
