// Data-set behaviour the screens rely on: states, change log, checks, filters, index, events, texts.
#include "data/clientdataset.h"
#include "data/datasource.h"

#include <gtest/gtest.h>
#include <QCborValue>
#include <QSignalSpy>
#include <ctime>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

using namespace ore;
using namespace ore::data;

namespace {

// The product list as the main screen declares it (a subset is enough).
struct Products : ::testing::Test {
    // Base of most tests below: one data set and shortcuts to its four fields. The pointers stay
    // good because the fields belong to ds, and they read the row that is current at the time.
    // Columns are numbered in the order they are added: code 0, name 1, quantity 2, movement 3.
    // Several tests use index 2 for the quantity.
    ClientDataSet ds{QStringLiteral("cdsProduto")};
    Field* code = nullptr;
    Field* name = nullptr;
    Field* qty = nullptr;
    Field* mov = nullptr;

    // Declares the fields but leaves the data set closed, because fields can no longer be added
    // once it has been created. A test opens it with createDataSet() or fill().
    void SetUp() override {
        code = &ds.addField(QStringLiteral("CDPRODUTO"), FieldKind::String, 10);
        name = &ds.addField(QStringLiteral("NMPRODUTO"), FieldKind::String, 50);
        qty = &ds.addField(QStringLiteral("QTMOVIITRETIORE"), FieldKind::Float);
        mov = &ds.addField(QStringLiteral("TIDLANCRETIORE"), FieldKind::String, 10);
        qty->setDisplayLabel(QStringLiteral("Quantidade Produzida"));
        qty->setDisplayFormat(QStringLiteral("#,##0.000"));
        qty->setEditFormat(QStringLiteral("0.000"));
        qty->setRange(0, 999999);
    }

    // Appends and posts one row, leaving the cursor on it and an insert in the change log. Tests
    // that count changes from zero call mergeChangeLog() afterwards.
    void add(const QVariant& c, const QVariant& n, const QVariant& q, const QVariant& m = {}) {
        ds.append();
        code->setValue(c);
        name->setValue(n);
        qty->setValue(q);
        mov->setValue(m);
        ds.post();
    }

    // Lists the codes in view order, so filter and index show in the result. The scope points the
    // fields at row r just for its lifetime and does not move the cursor, so a test can still
    // check recNo() afterwards.
    QStringList codes() {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r) {
            ClientDataSet::ActiveRowScope scope(ds, r);
            out << code->asString();
        }
        return out;
    }

    // P2 has neither quantity nor movement, which gives the filter and log tests their null cases.
    // The cursor ends on P3, and the three inserts are still in the change log.
    void fill() {
        ds.createDataSet();
        add("P1", "Bolo", 1.5, "E");
        add("P2", "Torta", QVariant(), QVariant());
        add("P3", "Doce", 3.0, "E");
    }
};

// A closed data set answers questions as an empty one (0 records, position -1, both bof and eof)
// and its fields read as null, with 0.0 as the number. Navigation and locate are harmless; the
// changing calls are refused, as the state table shows.
TEST_F(Products, ClosedCountsAsEmpty) {
    EXPECT_FALSE(ds.active());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(ds.recNo(), -1);
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.bof());
    ds.first();  // walking a closed list changes nothing
    ds.next();
    EXPECT_FALSE(ds.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("P1")}));
    EXPECT_TRUE(qty->isNull());
    EXPECT_EQ(qty->asFloat(), 0.0);
    EXPECT_EQ(ds.changeCount(), 0);
}

// What each operation does, or refuses, in each state.
struct StateCase {
    const char* name;
    DataSetState from;  // Inactive, Browse (3 rows), Edit (on row 0), Insert (new row at 0)
    std::function<void(Products&)> op;
    // True when op must throw DataError. State and row count are still compared afterwards, so a
    // refusal that left something half done fails.
    bool refused;
    DataSetState to;
    int rows;
};

class StateMachine : public Products, public ::testing::WithParamInterface<StateCase> {};

// Brings the data set to the starting state, applies one operation, and checks refusal, resulting
// state and row count.
TEST_P(StateMachine, Transition) {
    const StateCase& c = GetParam();
    if (c.from != DataSetState::Inactive) fill();
    // Starts the edit where fill() left the cursor, on the row it posted last. NextPostsEdit
    // therefore has no further row to go to and must post all the same.
    if (c.from == DataSetState::Edit) ds.edit();
    if (c.from == DataSetState::Insert) {
        ds.first();
        ds.insert();
    }
    // If the starting state was not reached, the case would be testing some other transition, so
    // it stops here.
    ASSERT_EQ(ds.state(), c.from);
    if (c.refused) {
        EXPECT_THROW(c.op(*this), DataError);
    } else {
        EXPECT_NO_THROW(c.op(*this));
    }
    EXPECT_EQ(ds.state(), c.to);
    EXPECT_EQ(ds.recordCount(), c.rows);
}

// Rows are counted as the user sees them: a new row counts from insert() on (3 becomes 4) and goes
// with cancel() or deleteRecord() (back to 3). AppendInInsert ends at 5 because the pending row is
// posted before the next is added. cancel() is accepted in each state, while post() needs an edit
// or insert to end.
const StateCase kStateCases[] = {
    {"EditClosed", DataSetState::Inactive, [](Products& p) { p.ds.edit(); }, true, DataSetState::Inactive, 0},
    {"InsertClosed", DataSetState::Inactive, [](Products& p) { p.ds.insert(); }, true, DataSetState::Inactive,
     0},
    {"AppendClosed", DataSetState::Inactive, [](Products& p) { p.ds.append(); }, true, DataSetState::Inactive,
     0},
    {"PostClosed", DataSetState::Inactive, [](Products& p) { p.ds.post(); }, true, DataSetState::Inactive, 0},
    {"DeleteClosed", DataSetState::Inactive, [](Products& p) { p.ds.deleteRecord(); }, true,
     DataSetState::Inactive, 0},
    {"SetValueClosed", DataSetState::Inactive, [](Products& p) { p.qty->setValue(1.0); }, true,
     DataSetState::Inactive, 0},
    {"CancelClosed", DataSetState::Inactive, [](Products& p) { p.ds.cancel(); }, false,
     DataSetState::Inactive, 0},
    {"EditBrowse", DataSetState::Browse, [](Products& p) { p.ds.edit(); }, false, DataSetState::Edit, 3},
    {"InsertBrowse", DataSetState::Browse, [](Products& p) { p.ds.insert(); }, false, DataSetState::Insert,
     4},
    {"PostBrowse", DataSetState::Browse, [](Products& p) { p.ds.post(); }, true, DataSetState::Browse, 3},
    {"CancelBrowse", DataSetState::Browse, [](Products& p) { p.ds.cancel(); }, false, DataSetState::Browse,
     3},
    {"SetValueBrowse", DataSetState::Browse, [](Products& p) { p.qty->setValue(1.0); }, true,
     DataSetState::Browse, 3},
    {"DeleteBrowse", DataSetState::Browse, [](Products& p) { p.ds.deleteRecord(); }, false,
     DataSetState::Browse, 2},
    {"CloseBrowse", DataSetState::Browse, [](Products& p) { p.ds.close(); }, false, DataSetState::Inactive,
     0},
    {"PostEdit", DataSetState::Edit,
     [](Products& p) {
         p.qty->setValue(9.0);
         p.ds.post();
     },
     false, DataSetState::Browse, 3},
    {"CancelEdit", DataSetState::Edit, [](Products& p) { p.ds.cancel(); }, false, DataSetState::Browse, 3},
    {"NextPostsEdit", DataSetState::Edit, [](Products& p) { p.ds.next(); }, false, DataSetState::Browse, 3},
    {"EditInEdit", DataSetState::Edit, [](Products& p) { p.ds.edit(); }, false, DataSetState::Edit, 3},
    {"DeleteEdit", DataSetState::Edit, [](Products& p) { p.ds.deleteRecord(); }, false, DataSetState::Browse,
     2},
    {"PostInsert", DataSetState::Insert, [](Products& p) { p.ds.post(); }, false, DataSetState::Browse, 4},
    {"CancelInsert", DataSetState::Insert, [](Products& p) { p.ds.cancel(); }, false, DataSetState::Browse,
     3},
    {"DeleteInsert", DataSetState::Insert, [](Products& p) { p.ds.deleteRecord(); }, false,
     DataSetState::Browse, 3},
    {"AppendInInsert", DataSetState::Insert, [](Products& p) { p.ds.append(); }, false, DataSetState::Insert,
     5},
    {"CloseInsert", DataSetState::Insert, [](Products& p) { p.ds.close(); }, false, DataSetState::Inactive,
     0},
};

INSTANTIATE_TEST_SUITE_P(Table, StateMachine, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no row to edit, edit() creates one and goes to Insert. Cancelling removes that row again
// and leaves no trace in the change log.
TEST_F(Products, EditOnEmptyInsertsAndCancelRemoves) {
    ds.createDataSet();
    ds.edit();
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    EXPECT_EQ(ds.recordCount(), 1);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(ds.changeCount(), 0);
}

// With the cursor on P2 (row 1), insert() pushes P2 down and N1 takes row 1, while append()
// ignores the cursor and adds N2 behind P3. The cursor stays on the posted row, hence 4.
TEST_F(Products, InsertPlacesAtCursorAppendAtEnd) {
    fill();
    ds.moveTo(1);
    ds.insert();
    code->setValue("N1");
    ds.post();
    ds.append();
    code->setValue("N2");
    ds.post();
    EXPECT_EQ(codes(), (QStringList{"P1", "N1", "P2", "P3", "N2"}));
    EXPECT_EQ(ds.recNo(), 4);
}

// Both limits belong to the range: 999999 is accepted, 1000000 and -0.001 are not. A refused value
// leaves the old 1.5 in place and the edit open, so the user can correct it.
TEST_F(Products, RangeRefusalKeepsOldValue) {
    fill();
    ds.first();
    ds.edit();
    // EXPECT_THROW cannot look at the text, so the exception is caught by hand. The message must
    // quote the value, the display label and both limits.
    try {
        qty->setText(QStringLiteral("1000000"));
        FAIL() << "range not checked";
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("O valor 1000000 para o campo Quantidade Produzida está fora do "
                                 "intervalo permitido (0 a 999999)."));
    }
    EXPECT_THROW(qty->setValue(-0.001), DataError);
    EXPECT_EQ(qty->asFloat(), 1.5);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    qty->setText(QStringLiteral("999999"));
    EXPECT_EQ(qty->asFloat(), 999999.0);
}

// The required check happens at post(), not while the values are set. The refusal keeps the data
// set in Insert with the code already typed, so filling in the name and posting again succeeds,
// and a single change is logged.
TEST_F(Products, RequiredFieldRefusesPost) {
    name->setDisplayLabel(QStringLiteral("Nome do Produto"));
    name->setRequired(true);
    ds.createDataSet();
    ds.append();
    code->setValue("X");
    try {
        ds.post();
        FAIL();
    } catch (const DataError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("O campo Nome do Produto deve ser informado."));
    }
    EXPECT_EQ(ds.state(), DataSetState::Insert);
    name->setValue("Bolo");
    ds.post();
    EXPECT_EQ(ds.changeCount(), 1);
}

// An Abort thrown by a before event must stop the operation before it has any effect: no row is
// added, no entry is logged, and a refused post leaves the edit open with its values.
TEST_F(Products, BeforeEventsAbandonInsertAndPost) {
    fill();
    // Empties the log of the three inserts, so that the counts of 0 further down speak for the
    // aborted operations alone.
    ds.mergeChangeLog();
    bool blockInsert = true;
    ds.beforeInsert = [&](ClientDataSet&) {
        if (blockInsert) throw Abort();
    };
    ds.beforePost = [](ClientDataSet& d) {
        if (d.fieldByName(QStringLiteral("QTMOVIITRETIORE")).asFloat() > 100) throw Abort();
    };
    EXPECT_THROW(ds.append(), Abort);
    EXPECT_THROW(ds.insert(), Abort);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.state(), DataSetState::Browse);

    ds.first();
    ds.edit();
    qty->setValue(500.0);
    EXPECT_THROW(ds.post(), Abort);
    EXPECT_EQ(ds.state(), DataSetState::Edit);
    EXPECT_EQ(ds.changeCount(), 0);
    // The 500 that beforePost rejected is still in the open edit until here. Cancelling brings
    // back the 1.5 of P1.
    ds.cancel();
    EXPECT_EQ(qty->asFloat(), 1.5);

    blockInsert = false;
    ds.append();
    EXPECT_EQ(ds.state(), DataSetState::Insert);

    // A handler that ends the edit itself ends the post: nothing is logged twice.
    ds.beforePost = [](ClientDataSet& d) { d.cancel(); };
    // The handler cancels the pending insert, so nothing is left to post when it returns. The call
    // must end quietly, with the new row gone and the log empty.
    ds.post();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.changeCount(), 0);
}

// Makes one update, one insert and one delete, then follows the log through JSON and CBOR, cancels
// it in a copy, and merges it in the data set itself. Three rows remain after the changes, since
// one was added and one deleted.
TEST_F(Products, ChangeLogThroughPacketsMergedThenCancelled) {
    fill();
    ds.mergeChangeLog();
    ds.first();
    ds.edit();
    qty->setValue(2.25);
    ds.post();
    ds.append();
    code->setValue("P4");
    ds.post();
    // The search text is in lower case on purpose. Without the option P2 would not be found and
    // the wrong row would be deleted.
    ds.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("p2")}, LocateCaseInsensitive);
    ASSERT_EQ(code->asString(), QStringLiteral("P2"));
    ds.deleteRecord();
    EXPECT_EQ(ds.changeCount(), 3);

    // Through the wire into a second data set and back.
    ClientDataSet other;
    // The log has to travel with the rows, because whoever receives the packet can otherwise
    // neither count nor cancel the changes.
    other.setData(DataPacket::fromJson(ds.data().toJson()));
    EXPECT_EQ(other.changeCount(), 3);
    EXPECT_EQ(other.recordCount(), 3);
    ds.setData(DataPacket::fromCbor(QCborValue::fromCbor(other.data().toCborBytes())));
    EXPECT_EQ(ds.changeCount(), 3);
    EXPECT_EQ(codes(), (QStringList{"P1", "P3", "P4"}));

    // Cancelling restores the original rows: the update undone, the insert gone, the delete back.
    ClientDataSet copy;
    // The copy is cancelled instead of ds, which still needs its three changes for the merge check
    // below.
    copy.setData(ds.data());
    copy.cancelUpdates();
    EXPECT_EQ(copy.changeCount(), 0);
    EXPECT_EQ(copy.recordCount(), 3);
    copy.first();
    EXPECT_EQ(copy.fieldByName("QTMOVIITRETIORE").asFloat(), 1.5);
    EXPECT_TRUE(copy.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("P2")}));
    EXPECT_FALSE(copy.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("P4")}));

    // Merging makes the changes the unchanged state; cancelling afterwards changes nothing.
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    ds.cancelUpdates();
    EXPECT_EQ(codes(), (QStringList{"P1", "P3", "P4"}));
    ds.first();
    EXPECT_EQ(qty->asFloat(), 2.25);
    EXPECT_TRUE(ds.data().log().isEmpty());
}

// Cancels with three things outstanding: a deleted row, a posted edit and an edit still open. The
// open one must be ended first, and P2 must return between P1 and P3 instead of at the end.
TEST_F(Products, CancelUpdatesEndsPendingEditAndRestoresOrder) {
    fill();
    ds.mergeChangeLog();
    ds.moveTo(1);
    ds.deleteRecord();
    ds.first();
    ds.edit();
    name->setValue("Outro");
    ds.post();
    ds.edit();
    qty->setValue(7.0);
    ds.cancelUpdates();
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(codes(), (QStringList{"P1", "P2", "P3"}));
    ds.first();
    EXPECT_EQ(name->asString(), QStringLiteral("Bolo"));
    EXPECT_EQ(qty->asFloat(), 1.5);
}

// Uses enough rows for the cost of merging and cancelling to show if each entry were handled by
// shifting the whole table. Of 2000 rows 1000 are deleted and one is appended, which leaves 1001.
TEST_F(Products, ManyChangesMergeAndCancelInOnePass) {
    ds.createDataSet();
    for (int k = 0; k < 2000; ++k) add(QStringLiteral("C%1").arg(k), "n", double(k));
    ds.mergeChangeLog();
    for (int k = 0; k < 1000; ++k) {  // every other row goes, one row is edited on the way
        // Deleting moves the following rows up, so position k holds original row 2k when its turn
        // comes. At k = 10 that is C20, the row checked after the cancel.
        ds.moveTo(k);
        if (k == 10) {
            ds.edit();
            qty->setValue(-0.0);
            ds.post();
        }
        ds.deleteRecord();
    }
    ds.append();
    code->setValue("NOVO");
    ds.post();
    ASSERT_EQ(ds.recordCount(), 1001);
    ClientDataSet copy;
    copy.setData(ds.data());
    copy.cancelUpdates();
    EXPECT_EQ(copy.recordCount(), 2000);
    // The row edited before its deletion comes back with its value from before the edit.
    ASSERT_TRUE(copy.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("C20")}));
    EXPECT_EQ(copy.fieldByName("QTMOVIITRETIORE").asFloat(), 20.0);
    EXPECT_FALSE(copy.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("NOVO")}));
    ds.mergeChangeLog();
    EXPECT_EQ(ds.recordCount(), 1001);
    // The odd rows survive, so position k now holds C(2k+1), and 999 gives C1999. NOVO comes after
    // it as the last row.
    ds.moveTo(999);
    EXPECT_EQ(code->asString(), QStringLiteral("C1999"));
    ds.last();
    EXPECT_EQ(code->asString(), QStringLiteral("NOVO"));
    ds.cancelUpdates();
    EXPECT_EQ(ds.recordCount(), 1001);
}

// A row has at most one log entry. Editing a row that is itself a logged insert keeps the insert,
// posting the same value adds nothing, and two edits in a row share one update.
TEST_F(Products, UnchangedPostLogsNothingAndRowsKeepOneEntry) {
    fill();
    EXPECT_EQ(ds.changeCount(), 3);  // three inserts
    ds.first();
    ds.edit();
    qty->setValue(4.0);
    ds.post();
    EXPECT_EQ(ds.changeCount(), 3);  // still an insert
    ds.mergeChangeLog();
    ds.edit();
    qty->setValue(4.0);
    ds.post();
    EXPECT_EQ(ds.changeCount(), 0);
    ds.edit();
    qty->setValue(5.0);
    ds.post();
    ds.edit();
    qty->setValue(6.0);
    ds.post();
    ASSERT_EQ(ds.changeCount(), 1);
    // The entry keeps the value from before the first edit, 4, and not the intermediate 5.
    // Cancelling would otherwise restore a state that was never merged.
    EXPECT_EQ(ds.data().log().at(0).old.at(2).toDouble(), 4.0);
}

// The log a sequence of changes leaves, as "op row old-quantity", and that cancelling it restores
// the merged rows (P1 1.5, P2 null, P3 3).
struct LogCase {
    // Also serves as the test name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::function<void(Products&)> changes;
    QStringList log;
};

// Lets the test framework print the case by its name instead of dumping the bytes of the
// structure.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class ChangeLogRules : public Products, public ::testing::WithParamInterface<LogCase> {};

// Applies the changes to three merged rows, writes each log entry as a short text to compare with
// the table, and then cancels. Rows, order and quantities must be back, whatever the log looked
// like.
TEST_P(ChangeLogRules, LeaveTheirEntriesAndCancelBack) {
    fill();
    ds.mergeChangeLog();
    GetParam().changes(*this);
    QStringList log;
    const DataPacket packet = ds.data();
    // A deleted row has no position any more and shows as -1. An insert has no old values and
    // shows "-", which is different from an old quantity that was null.
    for (const LogEntry& e : packet.log())
        log << QStringLiteral("%1 %2 %3")
                   .arg(e.op == LogEntry::Op::Update   ? "update"
                        : e.op == LogEntry::Op::Insert ? "insert"
                                                       : "delete")
                   .arg(e.row)
                   .arg(e.old.isEmpty()        ? QStringLiteral("-")
                        : e.old.at(2).isNull() ? QStringLiteral("null")
                                               : e.old.at(2).toString());
    EXPECT_EQ(log, GetParam().log);
    EXPECT_EQ(ds.changeCount(), log.size());
    ds.cancelUpdates();
    EXPECT_EQ(codes(), (QStringList{"P1", "P2", "P3"}));
    QStringList qtys;
    // Reads the column directly by row number, without the cursor. The null of P2 becomes an empty
    // text.
    for (int r = 0; r < 3; ++r) qtys << ds.valueAt(r, 2).toString();
    EXPECT_EQ(qtys, (QStringList{"1.5", "", "3"}));
}

// Each call is a post of its own, so calling it twice for one row tests how the second change
// joins the first one's entry.
void editQty(Products& p, int row, const QVariant& q) {
    p.ds.moveTo(row);
    p.ds.edit();
    p.qty->setValue(q);
    p.ds.post();
}

const LogCase kLogCases[] = {
    {"EditThenUndo",
     [](Products& p) {
         p.ds.edit();
         p.qty->setValue(9.0);
         p.ds.cancel();
     },
     {}},
    {"EditToTheSameValue", [](Products& p) { editQty(p, 0, 1.5); }, {}},
    {"EditTwiceKeepsTheFirstOldValues",
     [](Products& p) {
         editQty(p, 0, 9.0);
         editQty(p, 0, 8.0);
     },
     {"update 0 1.5"}},
    {"EditBackToTheOriginalStaysLogged",
     [](Products& p) {
         // The first edit logs null as the old value, the second sets null again. The entry stays,
         // because a post is compared with the row as it was just before and not with the logged
         // original.
         editQty(p, 1, 9.0);
         editQty(p, 1, QVariant());
     },
     {"update 1 null"}},
    {"DeleteAfterEditLogsTheOriginalRow",
     [](Products& p) {
         // The update entry of row 2 turns into a delete in the same place of the log, which is
         // why it comes before the later update of row 0. It carries the merged quantity 3, not
         // the edited 9.
         editQty(p, 2, 9.0);
         editQty(p, 0, 7.0);
         p.ds.moveTo(2);
         p.ds.deleteRecord();
     },
     {"delete -1 3", "update 0 1.5"}},
    {"InsertThenDeleteLeavesNothingAndLaterRowsKeepTheirEntries",
     [](Products& p) {
         // Deleting the inserted P4 removes its entry, so the entry for row 1 moves from second to
         // first place in the log. The next edit and the delete of that row must still find it
         // there, and the final entry holds the original null.
         p.ds.append();
         p.code->setValue("P4");
         p.ds.post();
         editQty(p, 1, 9.0);
         p.ds.last();
         p.ds.deleteRecord();
         editQty(p, 1, 8.0);
         p.ds.moveTo(1);
         p.ds.deleteRecord();
     },
     {"delete -1 null"}},
    {"InsertInTheMiddleMovesTheLoggedRows",
     [](Products& p) {
         // Inserting at 0 moves the edited row from 2 to 3, and its entry must follow. The edit at
         // row 3 then joins that entry (old value 3), while row 1 is now P1 and gets a new one
         // with 1.5.
         editQty(p, 2, 9.0);
         p.ds.moveTo(0);
         p.ds.insert();
         p.code->setValue("P0");
         p.ds.post();
         editQty(p, 3, 8.0);
         editQty(p, 1, 7.0);
     },
     {"update 3 3", "insert 0 -", "update 1 1.5"}},
};

INSTANTIATE_TEST_SUITE_P(Table, ChangeLogRules, ::testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A packet's repeated texts are stored once and shared by their rows; rewriting many of them makes the
// column compact its texts, and every row must keep its own value through it, the packets built from
// the data set too.
TEST(SharedTexts, RowsKeepTheirValuesThroughEditsAndCompaction) {
    QByteArray json = R"({"fields":[{"name":"A","type":"string","size":20},)"
                      R"({"name":"B","type":"string","size":20}],"rows":[)";
    const int rows = 20000;
    // Seven different texts serve the 20000 rows of column A, while column B has a distinct text
    // in each row. One column thus shares heavily and the other not at all.
    auto shared = [](int r) { return QStringLiteral("produto-%1").arg(r % 7); };
    for (int r = 0; r < rows; ++r) {
        if (r) json += ',';
        json += QStringLiteral(R"(["%1","linha-%2"])").arg(shared(r)).arg(r).toUtf8();
    }
    json += "]}";
    ClientDataSet ds;
    ds.setData(DataPacket::fromJson(json));
    // Taken before the edits and compared at the end. If the packet and the data set shared
    // storage that is changed in place, the edits would show up here.
    const DataPacket loaded = ds.data();
    Field& a = ds.fieldByName("A");
    QStringList expect;
    for (int r = 0; r < rows; ++r) expect << shared(r);
    // Rewrites half of the rows with three new texts, which leaves many stored texts without a
    // user. The untouched rows between them would reveal a mix-up of text positions.
    for (int r = 0; r < rows; r += 2) {
        ds.moveTo(r);
        ds.edit();
        a.setValue(QStringLiteral("novo-texto-%1").arg(r % 3));
        ds.post();
        expect[r] = QStringLiteral("novo-texto-%1").arg(r % 3);
    }
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(ds.valueAt(r, 0).toString(), expect[r]) << r;
        ASSERT_EQ(ds.valueAt(r, 1).toString(), QStringLiteral("linha-%1").arg(r)) << r;
    }
    // The packet taken before the edits still holds what was loaded; cancelling gives it back.
    EXPECT_EQ(loaded.value(2, 0).toString(), shared(2));
    const DataPacket edited = ds.data();
    EXPECT_TRUE(DataPacket::fromJson(edited.toJson()) == edited);
    ds.cancelUpdates();
    EXPECT_TRUE(ds.data() == loaded);
}

// Emptying differs from closing and from deleting: the data set stays open and usable, and no
// deletes are logged. Deleting with no row left is refused, though the data set is open.
TEST_F(Products, EmptiedListIsOpenAndRefillable) {
    fill();
    ds.emptyDataSet();
    EXPECT_TRUE(ds.active());
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_EQ(ds.changeCount(), 0);
    add("Z1", "Novo", 1.0);
    EXPECT_EQ(codes(), QStringList{"Z1"});
    ds.deleteRecord();
    EXPECT_TRUE(ds.isEmpty());
    EXPECT_THROW(ds.deleteRecord(), DataError);
}

TEST_F(Products, PostedRowOutsideTheFilterLeavesTheView) {
    fill();
    ds.setFilter(QStringLiteral("TIDLANCRETIORE <> NULL "));
    ds.setFiltered(true);
    ASSERT_EQ(codes(), (QStringList{"P1", "P3"}));
    ds.append();
    code->setValue("P9");
    // The new row has no movement and would fail the filter, but it must be visible for the user
    // to fill it in. The filter is applied to it at post().
    EXPECT_EQ(ds.recordCount(), 3);  // visible while it is being inserted
    ds.post();
    EXPECT_EQ(codes(), (QStringList{"P1", "P3"}));
    ds.first();
    ds.edit();
    // Takes the movement from P1, so posting drops it from the view. The row still exists, and
    // switching the filter off shows it again along with P9.
    mov->clear();
    ds.post();
    EXPECT_EQ(codes(), QStringList{"P3"});
    ds.setFiltered(false);
    EXPECT_EQ(codes(), (QStringList{"P1", "P2", "P3", "P9"}));
}

// NULL written as a literal tests for a missing value, while comparing a null field with a value
// is unknown and stays unknown under NOT. So P2 is found by "= NULL" but by neither "> 1" nor its
// negation. Field names and keywords may be in lower case, and a doubled quote stands for one
// quote inside a text.
TEST_F(Products, FilterWithNullComparisons) {
    fill();
    struct Case {
        const char* expr;
        QStringList rows;
    } cases[] = {
        {"TIDLANCRETIORE <> NULL ", {"P1", "P3"}},
        {"TIDLANCRETIORE = NULL", {"P2"}},
        {"QTMOVIITRETIORE > 1", {"P1", "P3"}},  // null compares unknown: P2 is not kept
        {"NOT QTMOVIITRETIORE > 1", {}},        // ... nor by the negation
        {"QTMOVIITRETIORE <= 2 OR QTMOVIITRETIORE = NULL", {"P1", "P2"}},
        {"(CDPRODUTO = 'P1' OR CDPRODUTO = 'P3') AND NOT TIDLANCRETIORE = NULL", {"P1", "P3"}},
        {"nmproduto >= 'Doce' and nmproduto < 'Torta'", {"P3"}},
        {"QTMOVIITRETIORE IS NOT NULL AND 2 < QTMOVIITRETIORE", {"P3"}},
        {"NMPRODUTO = 'D''x'", {}},
    };
    for (const Case& c : cases) {
        ds.setFiltered(false);
        ds.setFilter(QString::fromLatin1(c.expr));
        ds.setFiltered(true);
        EXPECT_EQ(codes(), c.rows) << c.expr;
    }
    ds.setFiltered(false);
    EXPECT_EQ(ds.recordCount(), 3);

    // Wrong expressions are refused by setFilter() itself, whether the grammar, a field name or a
    // literal is at fault, and not later when the filter is switched on.
    for (const char* bad :
         {"TIDLANCRETIORE <>", "A = 'x", "(CDPRODUTO = 'P1'", "CDPRODUTO 'P1'", "CDPRODUTO = 'P1' AND",
          "CDPRODUTO = = 1", "QTMOVIITRETIORE = 'abc'", "NAOEXISTE = 1"})
        EXPECT_THROW(ds.setFilter(QString::fromLatin1(bad)), DataError) << bad;
}

// Nesting is bounded (a crafted expression must not exhaust the stack), a long flat list of terms is not.
TEST_F(Products, FilterNestingBoundedAndLongListsKept) {
    fill();
    const auto nested = [](int depth, const QString& open) {
        return open.repeated(depth) + QStringLiteral("CDPRODUTO = 'P1'") +
               QStringLiteral(")").repeated(depth);
    };
    // 200 levels must still work, so the limit lies above that; 100000 brackets or NOTs must give
    // the error about nesting instead of a crash.
    ds.setFilter(nested(200, QStringLiteral("(")));
    ds.setFiltered(true);
    EXPECT_EQ(codes(), QStringList{"P1"});
    ds.setFiltered(false);
    for (const QString& deep :
         {nested(100000, QStringLiteral("(")),
          QStringLiteral("NOT ").repeated(100000) + QStringLiteral("CDPRODUTO = 'P1'")}) {
        try {
            ds.setFilter(deep);
            ADD_FAILURE() << "expression nested 100000 deep accepted";
        } catch (const DataError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("aninhados demais")))
                << e.message().left(120).toStdString();
        }
    }
    QStringList terms;
    // Terms joined by OR sit side by side and must not count as nesting. The matching term comes
    // last, so the whole list has to be evaluated for P3.
    for (int k = 0; k < 200000; ++k) terms << QStringLiteral("CDPRODUTO = 'X%1'").arg(k);
    ds.setFilter(terms.join(QStringLiteral(" OR ")) + QStringLiteral(" OR CDPRODUTO = 'P3'"));
    ds.setFiltered(true);
    EXPECT_EQ(codes(), QStringList{"P3"});
}

TEST_F(Products, StableMultiFieldIndexWithNullsFirst) {
    ds.createDataSet();
    add("A", "x", 2.0);
    add("B", "y", QVariant());
    add("C", "x", 1.0);
    add("D", "x", 2.0);
    add("E", QVariant(), 2.0);
    add("F", "y", 1.0);
    ds.setIndexFieldNames(QStringLiteral("NMPRODUTO;QTMOVIITRETIORE"));
    // E leads because its name is null. Among the x rows C has 1, and A and D tie at 2 and keep
    // the order they were added in. Among the y rows the null quantity of B precedes the 1 of F.
    EXPECT_EQ(codes(), (QStringList{"E", "C", "A", "D", "B", "F"}));

    // A posted row moves to its sorted place, announced as a reset.
    QSignalSpy resets(&ds, &ClientDataSet::reset);
    ds.locate(QStringLiteral("CDPRODUTO"), {QStringLiteral("F")});
    ds.edit();
    // The name "a" sorts after the null of E and before "x", so F moves from the end to position
    // 1. The cursor must move with it.
    name->setValue("a");
    ds.post();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(codes(), (QStringList{"E", "F", "C", "A", "D", "B"}));
    EXPECT_EQ(code->asString(), QStringLiteral("F"));
    EXPECT_EQ(ds.recNo(), 1);

    EXPECT_THROW(ds.setIndexFieldNames(QStringLiteral("NMPRODUTO;NADA")), DataError);
    ds.setIndexFieldNames(QString());
    EXPECT_EQ(codes(), (QStringList{"A", "B", "C", "D", "E", "F"}));
}

// Posts on a sorted and filtered list move only the posted row; the order must stay the one that
// sorting the whole list again gives (equal keys in the order the rows were added), whatever the
// row did: moved up, moved down, kept its key, tied with others, left the filter, was inserted,
// appended or deleted. The reference is a second data set loaded from the packet, which sorts anew.
TEST_F(Products, PostOnASortedListKeepsTheOrderASortGives) {
    ds.createDataSet();
    // Five names and seven quantities over 40 rows give tied keys. Every sixth row has no
    // movement, so the filter hides some rows from the start.
    for (int k = 0; k < 40; ++k)
        add(QStringLiteral("C%1").arg(k), QStringLiteral("n%1").arg(k % 5), double(k % 7),
            k % 6 ? QVariant("E") : QVariant());
    ds.mergeChangeLog();
    ds.setFilter(QStringLiteral("TIDLANCRETIORE <> NULL"));
    ds.setFiltered(true);
    ds.setIndexFieldNames(QStringLiteral("NMPRODUTO;QTMOVIITRETIORE"));
    // Filter and index are set before the data arrives, so the reference sorts the complete list
    // once and never uses the step-by-step placing under test.
    auto sortedAgain = [&] {
        ClientDataSet ref;
        ref.setFilter(ds.filter());
        ref.setFiltered(true);
        ref.setIndexFieldNames(ds.indexFieldNames());
        ref.setData(ds.data());
        QStringList out;
        for (ref.first(); !ref.eof(); ref.next()) out << ref.fieldByName("CDPRODUTO").asString();
        return out;
    };
    // Cancelling every change, through a packet, must give back the rows as they were merged.
    auto rowsOf = [](const DataPacket& p) {
        QStringList out;
        for (int r = 0; r < p.rowCount(); ++r) {
            QStringList cells;
            for (const QVariant& v : p.row(r))
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            out << cells.join(u'|');
        }
        out.sort();
        return out;
    };
    const QStringList merged = rowsOf(ds.data());
    // A fixed seed repeats the same sequence in each run, so a reported step number can be reached
    // again.
    std::srand(7);
    int added = 0;
    for (int step = 0; step < 400; ++step) {
        const int op = std::rand() % 10;
        // Edits can push the last visible row out of the filter; the max() then avoids a remainder
        // by zero.
        ds.moveTo(std::rand() % std::max(1, ds.recordCount()));
        QString expectCode;
        if (op < 6) {  // edit the key, sometimes to what it was, sometimes out of the filter
            ds.edit();
            expectCode = code->asString();
            name->setValue(QStringLiteral("n%1").arg(std::rand() % 5));
            qty->setValue(double(std::rand() % 7));
            if (op == 5) mov->setValue(std::rand() % 2 ? QVariant() : QVariant("E"));
        } else if (op < 8) {
            op == 6 ? ds.insert() : ds.append();
            expectCode = QStringLiteral("N%1").arg(added++);
            code->setValue(expectCode);
            name->setValue(QStringLiteral("n%1").arg(std::rand() % 5));
            qty->setValue(double(std::rand() % 7));
            mov->setValue("E");
        } else if (ds.recordCount() > 1) {
            ds.deleteRecord();
        }
        if (ds.inEditMode()) {
            // Must be read before post(): if the row leaves the filter, the cursor stands on
            // another row afterwards and mov would tell about that one.
            const bool stays = !mov->isNull();
            ds.post();
            // The cursor follows the posted row while it stays visible.
            if (stays) {
                EXPECT_EQ(code->asString(), expectCode) << "step " << step;
            }
        }
        ASSERT_EQ(codes(), sortedAgain()) << "step " << step;
        // Cancelling the full log is checked every twentieth step, in a copy, so that the changes
        // in ds keep accumulating up to step 400.
        if (step % 20 == 19) {
            ClientDataSet undone;
            undone.setData(ds.data());
            undone.cancelUpdates();
            ASSERT_EQ(rowsOf(undone.data()), merged) << "step " << step;
        }
    }
}

TEST_F(Products, TextHandlerSeenByDisplayAndEditText) {
    fill();
    QList<bool> calls;
    // The flag tells the handler who is asking: true from displayText(), false from text(). The
    // list of calls proves that each of them goes through the handler exactly once.
    mov->setOnGetText([&](Field& f, bool display) {
        calls << display;
        return f.isNull() ? QString() : QStringLiteral("Entrada");
    });
    ds.first();
    EXPECT_EQ(mov->displayText(), QStringLiteral("Entrada"));
    EXPECT_EQ(mov->text(), QStringLiteral("Entrada"));
    EXPECT_EQ(calls, (QList<bool>{true, false}));
    {
        // Scopes can be nested, and a row number past the end reads as null instead of failing.
        // When both have ended, the fields are back on P1 and the cursor has never moved.
        ClientDataSet::ActiveRowScope scope(ds, 1);
        EXPECT_EQ(mov->displayText(), QString());
        ClientDataSet::ActiveRowScope beyond(ds, 99);
        EXPECT_TRUE(code->isNull());
    }
    EXPECT_EQ(code->asString(), QStringLiteral("P1"));
    EXPECT_EQ(ds.recNo(), 0);
    mov->setOnGetText(nullptr);
    EXPECT_EQ(mov->displayText(), QStringLiteral("E"));
}

// Display and edit formats differ in grouping: 1234.5 is shown as 1.234,500 but offered for
// editing as 1234,500. Typed numbers use the decimal comma. For the masked code the points appear
// in the display alone, and text() gives the bare characters.
TEST_F(Products, FormatsAndMasks) {
    code->setEditMask(QStringLiteral("9.99.99;0; "));
    fill();
    ds.first();
    ds.edit();
    qty->setValue(1234.5);
    EXPECT_EQ(qty->displayText(), QStringLiteral("1.234,500"));
    EXPECT_EQ(qty->text(), QStringLiteral("1234,500"));
    qty->setText(QStringLiteral("12,5"));
    EXPECT_EQ(qty->asFloat(), 12.5);
    qty->setText(QString());
    EXPECT_TRUE(qty->isNull());
    EXPECT_EQ(qty->displayText(), QString());
    code->setValue("12345");
    EXPECT_EQ(code->displayText(), QStringLiteral("1.23.45"));
    EXPECT_EQ(code->text(), QStringLiteral("12345"));
    EXPECT_THROW(qty->setText(QStringLiteral("abc")), DataError);
}

// A string field without a size gets 20 and cuts longer values, so 25 characters become 20. A
// fixed field is padded to its size, yet locate() finds "S  " by "S". Names are compared without
// regard to case, so "s" clashes with "S", and no field can be added once the data set is created.
TEST_F(Products, FieldKindsAndSizes) {
    ClientDataSet q;
    Field& s = q.addField("S", FieldKind::String);
    Field& f = q.addField("IDCHECK", FieldKind::Fixed, 3);
    Field& dt = q.addField("DTEVENTO", FieldKind::DateTime);
    Field& n = q.addField("N", FieldKind::Integer);
    Field& b = q.addField("B", FieldKind::Boolean);
    EXPECT_EQ(s.size(), 20);
    EXPECT_EQ(s.displayWidth(), 20);
    EXPECT_THROW(q.addField("s", FieldKind::String), DataError);
    q.createDataSet();
    EXPECT_THROW(q.addField("Z", FieldKind::String), DataError);
    q.append();
    s.setValue(QString(25, u'x'));
    f.setValue("S");
    dt.setValue(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    n.setText("42");
    b.setValue(true);
    q.post();
    EXPECT_EQ(s.asString().size(), 20);
    EXPECT_EQ(f.asString(), QStringLiteral("S  "));
    EXPECT_EQ(dt.displayText(), QStringLiteral("01/03/2026"));
    dt.setDisplayFormat(QStringLiteral("dd/mm/yyyy hh:nn"));
    EXPECT_EQ(dt.displayText(), QStringLiteral("01/03/2026 00:00"));
    EXPECT_EQ(dt.text(), QStringLiteral("01/03/2026 00:00"));
    EXPECT_EQ(n.asInteger(), 42);
    EXPECT_TRUE(b.asBoolean());
    EXPECT_TRUE(q.locate("IDCHECK;N", {QStringLiteral("S"), 42}));
    EXPECT_THROW(q.fieldByName("NADA"), DataError);
}

// Table views need the announcement before the change and the notice after it, with the same row
// number. The lists of texts fix this order for a cancelled insert, for changes made with controls
// disabled, and for resets.
TEST_F(Products, SignalsInModelOrder) {
    fill();
    QStringList seen;
    QObject::connect(&ds, &ClientDataSet::rowAboutToBeInserted,
                     [&](int r) { seen << QString("aboutIns %1").arg(r); });
    QObject::connect(&ds, &ClientDataSet::rowInserted, [&](int r) { seen << QString("ins %1").arg(r); });
    QObject::connect(&ds, &ClientDataSet::rowAboutToBeRemoved,
                     [&](int r) { seen << QString("aboutRem %1").arg(r); });
    QObject::connect(&ds, &ClientDataSet::rowRemoved, [&](int r) { seen << QString("rem %1").arg(r); });
    QObject::connect(&ds, &ClientDataSet::aboutToReset, [&] { seen << "aboutReset"; });
    QObject::connect(&ds, &ClientDataSet::reset, [&] { seen << "reset"; });
    QObject::connect(&ds, &ClientDataSet::rowChanged, [&](int r) { seen << QString("chg %1").arg(r); });
    QObject::connect(&ds, &ClientDataSet::cursorMoved, [&](int r) { seen << QString("cur %1").arg(r); });
    ds.moveTo(1);
    ds.insert();
    qty->setValue(1.0);
    ds.cancel();
    EXPECT_EQ(seen, (QStringList{"cur 1", "aboutIns 1", "ins 1", "cur 1", "chg 1", "aboutRem 1", "rem 1",
                                 "cur 1"}));

    seen.clear();
    // The calls nest. After two disables the first enableControls() still says nothing, and the
    // second reports everything that happened as one reset plus the cursor.
    ds.disableControls();
    ds.disableControls();
    ds.first();
    ds.edit();
    qty->setValue(8.0);
    ds.post();
    ds.enableControls();
    EXPECT_TRUE(seen.isEmpty());
    ds.enableControls();
    EXPECT_EQ(seen, (QStringList{"aboutReset", "reset", "cur 0"}));

    // A reset is announced while the rows are still those that the table shows.
    QList<int> countsAtAnnounce;
    QObject::connect(&ds, &ClientDataSet::aboutToReset, [&] { countsAtAnnounce << ds.recordCount(); });
    // At the announcement the three rows are still counted, although they are about to go. Setting
    // the filter text while filtering is off announces nothing, so the 0 comes from setFiltered().
    ds.cancelUpdates();  // the three appended rows go
    ds.setFilter(QStringLiteral("CDPRODUTO = 'x'"));
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_EQ(countsAtAnnounce, (QList<int>{3, 0}));
}

// The handler is detached while cancel() runs and misses that return to Browse, so it sees three
// states. The signal is independent of the handler and counts all four changes.
TEST(DataSourceTest, ReactionDetachesAndReattaches) {
    ClientDataSet ds;
    ds.addField("A", FieldKind::String);
    DataSource src;
    src.setDataSet(&ds);
    QList<DataSetState> seen;
    src.setOnStateChange([&](DataSource& s) { seen << s.state(); });
    QSignalSpy spy(&src, &DataSource::stateChanged);
    ds.createDataSet();
    ds.append();
    src.setOnStateChange(nullptr);
    ds.cancel();
    src.setOnStateChange([&](DataSource& s) { seen << s.state(); });
    ds.close();
    EXPECT_EQ(seen,
              (QList<DataSetState>{DataSetState::Browse, DataSetState::Insert, DataSetState::Inactive}));
    EXPECT_EQ(spy.count(), 4);

    // Reloading an open data set is a close and an open.
    ds.createDataSet();
    seen.clear();
    ds.setData(ds.data());
    EXPECT_EQ(seen, (QList<DataSetState>{DataSetState::Inactive, DataSetState::Browse}));

    // An abort from the reaction reaches the caller.
    ds.createDataSet();
    // The data set announces its new state from within append(), so an Abort thrown by the
    // reaction passes through append() to whoever called it.
    src.setOnStateChange([](DataSource& s) {
        if (s.state() == DataSetState::Insert) throw Abort();
    });
    EXPECT_THROW(ds.append(), Abort);
}

// Brazil moved its clocks forward at midnight until 2019: those days had no 00:00 in local time.
TEST(DateTimes, WallClockKeptInALocalTimeGap) {
    // The zone has to be set before the first local time is computed below, and tzset() makes the
    // C library take it over.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
    const QDate day(2018, 11, 4);
    const QDateTime gap(day, QTime(0, 0));
    // With the zone rules in force this midnight does not exist and the value is invalid. If it is
    // valid, the machine cannot reproduce the gap and the test would prove nothing.
    if (gap.isValid()) GTEST_SKIP() << "no time-zone data on this machine";

    ClientDataSet ds;
    Field& dt = ds.addField("DTEVENTO", FieldKind::DateTime);
    ds.createDataSet();
    // The same day as Brazilian text, as a date, as a time inside the gap and as ISO text. All
    // must end as 4 November 00:00, not moved to 01:00 or to the previous day.
    const QVariant inputs[] = {QStringLiteral("04/11/2018"), day, gap, QStringLiteral("2018-11-04T00:00:00")};
    for (const QVariant& in : inputs) {
        ds.append();
        dt.setValue(in);
        ds.post();
        EXPECT_EQ(dt.displayText(), QStringLiteral("04/11/2018")) << in.toString().toStdString();
        EXPECT_EQ(dt.asDateTime().date(), day);
        EXPECT_EQ(dt.asDateTime().time(), QTime(0, 0));
    }
    ds.mergeChangeLog();
    ds.edit();
    dt.setValue(gap);
    ds.post();
    EXPECT_EQ(ds.changeCount(), 0);  // the same wall clock again changes nothing
    ds.append();
    dt.setText(QStringLiteral("04/11/2018 00:30"));
    ds.post();
    EXPECT_EQ(dt.text(), QStringLiteral("04/11/2018 00:30:00"));
    // The packet carries the wall clock without an offset, so a reader in another zone gets the
    // same 00:30.
    EXPECT_TRUE(ds.data().toJson().contains(R"(["2018-11-04T00:30:00"])"));
    ds.setFilter(QStringLiteral("DTEVENTO = '04/11/2018'"));
    ds.setFiltered(true);
    // A date literal stands for midnight of that day. The four first rows match, the one at 00:30
    // does not.
    EXPECT_EQ(ds.recordCount(), 4);
}

// Declared fields are matched to packet columns by name, whatever the case or the order. A column
// nobody declared is kept as a hidden field, so it survives the way back, while a declared field
// without a column or with an unfitting kind makes setData() refuse the packet.
TEST(DataSetPacketBinding, BindsByNameAndKeepsExtraColumns) {
    DataPacket p({{"cdfilial", FieldKind::String, 4},
                  {"EXTRA", FieldKind::Integer, 0},
                  {"ENT", FieldKind::Integer, 0}});
    p.appendRow({"0001", 7, 1});
    p.appendRow({"0002", QVariant(), QVariant()});

    ClientDataSet ds;
    Field& ent = ds.addField("ENT", FieldKind::Float);
    ds.addField("CDFILIAL", FieldKind::String, 4);
    ent.setTag(1);  // the screens lock columns by tag once, at creation
    ent.setDisplayFormat("#,##0.000");
    int opened = 0;
    ds.afterOpen = [&](ClientDataSet&) { ++opened; };
    ds.setData(p);
    ds.setData(p);  // every retrieval replaces the content: the declared fields stay as they were
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(ds.fieldCount(), 3);
    EXPECT_EQ(&ds.fieldByName("ent"), &ent);
    EXPECT_EQ(ent.tag(), 1);
    EXPECT_EQ(ent.displayText(), QStringLiteral("1,000"));
    EXPECT_FALSE(ds.fieldByName("EXTRA").visible());
    // The packet holds the integer 1 and the declared kind is Float, so the value is converted on
    // loading. The packet built from the data set then reports Float for this column, in the
    // packet's column order.
    EXPECT_EQ(ent.value(), QVariant(1.0));
    const DataPacket back = ds.data();
    EXPECT_EQ(back.fields().at(1).name, QStringLiteral("EXTRA"));
    EXPECT_EQ(back.value(0, 1), QVariant(qint64(7)));
    EXPECT_EQ(back.fields().at(2).kind, FieldKind::Float);

    ClientDataSet strict;
    strict.addField("NMFILIAL", FieldKind::String, 30);
    EXPECT_THROW(strict.setData(p), DataError);
    ClientDataSet wrongKind;
    wrongKind.addField("CDFILIAL", FieldKind::DateTime);
    EXPECT_THROW(wrongKind.setData(p), DataError);
    // A refused packet must not leave the data set open with part of its contents.
    EXPECT_FALSE(wrongKind.active());

    // The packet is not changed by edits of the data set that adopted its rows.
    ds.first();
    ds.edit();
    ent.setValue(5.0);
    ds.post();
    // The value is still the integer 1, neither the edited 5 nor the converted 1.0, so the data
    // set works on its own copy once it writes.
    EXPECT_EQ(p.value(0, 2), QVariant(qint64(1)));
}

}  // namespace

// A date literal that is no date (empty, impossible) converts to nothing: the filter is refused as a
// number literal that is no number is, and no instant is computed from it on the way.
TEST(DateFilter, ALiteralThatIsNoDateIsRefused) {
    ClientDataSet ds;
    Field& dt = ds.addField("DTEVENTO", FieldKind::DateTime);
    ds.createDataSet();
    ds.append();
    dt.setValue(QDate(2026, 12, 18));
    ds.post();
    for (const char* bad : {"DTEVENTO >= ''", "DTEVENTO < '31/02/2026'"})
        EXPECT_THROW(ds.setFilter(QString::fromLatin1(bad)), DataError) << bad;
    // A valid literal on the same row, dated the 18th, shows that the refusals above come from the
    // literals and not from the field or the operator.
    ds.setFilter(QStringLiteral("DTEVENTO >= '17/12/2026'"));
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 1);
}
