// The real dialogs: the problem-list module opened through the loader, messages, searches.
#include <host/loadbpl.h>
#include <host/qthostui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <widgets/listcommands.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

struct RealUi : ::testing::Test {
    ore::host::QtHostUi ui;
    void SetUp() override { ore::host::setHostUi(&ui); }
    // The fixture owns ui, so the global pointer is cleared before the object goes away.
    void TearDown() override { ore::host::setHostUi(nullptr); }
};

// Runs fn on the modal dialog once it is up (polled, with a deadline), then accepts it unless fn
// closed it.
void onModal(std::function<void(QDialog&)> fn) {
    auto* timer = new QTimer;
    auto deadline = QDeadlineTimer(10000);
    // Everything is captured by value, since onModal has returned by the first tick. The deadline
    // counts ten seconds from the call to onModal.
    QObject::connect(timer, &QTimer::timeout, [timer, fn, deadline]() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d && !deadline.hasExpired()) return;
        // Stopped before fn runs, so that a later tick cannot run fn a second time. The timer is
        // deleted later because this code is still running inside its signal.
        timer->stop();
        timer->deleteLater();
        // Reached without a dialog only after the deadline. fn is then not run, and the values it
        // would have filled keep their initial state.
        if (!d) return;
        fn(*d);
        // A dialog that fn has already rejected or answered is no longer visible. Accepting it
        // again would overwrite that result.
        if (d->isVisible()) d->accept();
    });
    timer->start(10);
}

}  // namespace

TEST_F(RealUi, ProblemListModuleShowsMessageAndVisibleFieldsUnderTheirLabels) {
    ore::data::ClientDataSet cdsErroProdZero(QStringLiteral("cdsErroProdZero"));
    cdsErroProdZero.addField(QStringLiteral("CDARVPROD"), ore::data::FieldKind::String, 20)
        .setDisplayLabel(QStringLiteral("Produto"));
    cdsErroProdZero.addField(QStringLiteral("NMPRODUTO"), ore::data::FieldKind::String, 50)
        .setDisplayLabel(QStringLiteral("Nome"));
    // The third field is hidden, which is why the grid is expected to have two columns and not
    // three.
    cdsErroProdZero.addField(QStringLiteral("INTERNO"), ore::data::FieldKind::String, 5).setVisible(false);
    cdsErroProdZero.createDataSet();
    for (auto [c, n] : {std::pair{"P001", "Bolo de chocolate"}, {"P002", "Torta de limão"}}) {
        cdsErroProdZero.append();
        cdsErroProdZero.fieldByName(QStringLiteral("CDARVPROD")).setAsString(QString::fromUtf8(c));
        cdsErroProdZero.fieldByName(QStringLiteral("NMPRODUTO")).setAsString(QString::fromUtf8(n));
        cdsErroProdZero.post();
    }
    QString message, header0, cell;
    int columns = 0, rows = 0;
    onModal([&](QDialog& d) {
        // The dialog belongs to a loaded module, so its widgets are reached by object name.
        // Renaming lblMensagem or grdProblemas there breaks this test.
        message = d.findChild<QLabel*>(QStringLiteral("lblMensagem"))->text();
        auto* grid = d.findChild<QTableWidget*>(QStringLiteral("grdProblemas"));
        columns = grid->columnCount();
        rows = grid->rowCount();
        header0 = grid->horizontalHeaderItem(0)->text();
        // Row 1, column 1 is the second record's second visible field, so one cell checks both the
        // row order and the column order.
        cell = grid->item(1, 1)->text();
    });
    // The data set travels as a registered handle inside a QVariant, followed by the message. It
    // is a local object and must stay alive until the call returns, which happens once onModal has
    // accepted the dialog.
    ore::host::LoadBPL(QStringLiteral("ORE00610"),
                       {QVariant(ore::host::registerObject(&cdsErroProdZero)),
                        QVariant(QStringLiteral("Produtos sem quantidade a retirar."))});
    EXPECT_EQ(message, QStringLiteral("Produtos sem quantidade a retirar."));
    EXPECT_EQ(columns, 2);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(header0, QStringLiteral("Produto"));
    EXPECT_EQ(cell, QStringLiteral("Torta de limão"));
}

TEST_F(RealUi, AProblemListOpensWithEveryColumnInViewAndExportsUnderItsMessage) {
    // The widest of the five lists: the products not withdrawn, the stock figure last.
    ore::data::ClientDataSet cds(QStringLiteral("cdsProdNaoRetirado"));
    for (auto [name, label, size] : {std::tuple{"NRORCAEVENTO", "Nr.Orçamento", 10},
                                     {"CDARVPROD", "Código", 20},
                                     {"NMPRODUTO", "Nome do Produto", 50},
                                     {"SGUNIDADE", "UN.", 10},
                                     {"DSALMOXARIFE", "Almoxarifado", 30},
                                     {"DSLOCALESTOQ", "Local de Estoque", 30},
                                     {"QTAPRODUZIR", "Quantidade a Retirar", 0},
                                     {"QTESTOQUE", "Quantidade em estoque", 0}})
        cds.addField(QString::fromLatin1(name),
                     size ? ore::data::FieldKind::String : ore::data::FieldKind::Float, size)
            .setDisplayLabel(QString::fromUtf8(label));
    cds.createDataSet();
    cds.append();
    cds.fieldByName(QStringLiteral("NMPRODUTO"))
        .setAsString(QStringLiteral("Farinha de trigo especial tipo 1"));
    cds.fieldByName(QStringLiteral("QTESTOQUE")).setAsFloat(12.5);
    cds.post();
    const QString message = QStringLiteral("Produtos não retirados por falta de estoque.");
    bool inView = false;
    QString suggested;
    onModal([&](QDialog& d) {
        auto* grid = d.findChild<QTableWidget*>(QStringLiteral("grdProblemas"));
        QHeaderView* h = grid->horizontalHeader();
        const int last = h->logicalIndex(h->count() - 1);
        inView = h->sectionViewportPosition(last) + h->sectionSize(last) <= grid->viewport()->width();
        onModal([&](QDialog& chooser) {
            if (auto* f = qobject_cast<QFileDialog*>(&chooser))
                suggested = QFileInfo(f->selectedFiles().value(0)).fileName();
            chooser.reject();
        });
        ore::widgets::ListCommands::of(grid)->onExport(*grid);
    });
    ore::host::LoadBPL(QStringLiteral("ORE00610"),
                       {QVariant(ore::host::registerObject(&cds)), QVariant(message)});
    EXPECT_TRUE(inView);
    EXPECT_EQ(suggested, QStringLiteral("Produtos não retirados por falta de estoque.ods"));
}

TEST_F(RealUi, MessageDialogAnswersInPortuguese) {
    QStringList captions;
    onModal([&](QDialog& d) {
        for (auto* b : d.findChildren<QAbstractButton*>()) captions << b->text();
        auto* no = d.findChild<QAbstractButton*>(QStringLiteral("Não"));
        // A failed ASSERT here leaves only the lambda. onModal then accepts the dialog that is
        // still open, so the test fails without hanging.
        ASSERT_NE(no, nullptr);
        no->click();
    });
    const int r =
        ui.messageDialog(QStringLiteral("Deseja cancelar as alterações?"),
                         ore::host::MsgDlgType::Confirmation, ore::host::mbYes | ore::host::mbNo, 0);
    EXPECT_EQ(r, ore::host::mrNo);
    EXPECT_TRUE(captions.contains(QStringLiteral("Sim")));
    EXPECT_TRUE(captions.contains(QStringLiteral("Não")));
}

namespace {

// Fills ds with three branches in code order, so a row index is the code minus one: 0003 is row 2.
// The tests below rely on this, and on the third field being hidden.
void branches(ore::data::ClientDataSet& ds) {
    ds.addField(QStringLiteral("CDFILIAL"), ore::data::FieldKind::String, 4)
        .setDisplayLabel(QStringLiteral("Código"));
    ds.addField(QStringLiteral("NMFILIAL"), ore::data::FieldKind::String, 40)
        .setDisplayLabel(QStringLiteral("Nome"));
    ds.addField(QStringLiteral("OCULTO"), ore::data::FieldKind::String, 4).setVisible(false);
    ds.createDataSet();
    for (auto [c, n] : {std::pair{"0001", "Matriz"}, {"0002", "Campinas"}, {"0003", "Santos"}}) {
        ds.append();
        ds.fieldByName(QStringLiteral("CDFILIAL")).setAsString(QString::fromLatin1(c));
        ds.fieldByName(QStringLiteral("NMFILIAL")).setAsString(QString::fromLatin1(n));
        ds.post();
    }
}

// Makes rows the whole selection: it clears first, then adds them one by one. The Rows flag widens
// the index in column 0 to the full row.
void selectRows(QTableWidget& t, std::initializer_list<int> rows) {
    t.clearSelection();
    for (int r : rows)
        t.selectionModel()->select(t.model()->index(r, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

TEST_F(RealUi, ListSearchStartsFromTheChosenCodesAndWritesWhatIsPickedOnOk) {
    ore::data::ClientDataSet ds(QStringLiteral("cdsFilial"));
    branches(ds);
    ore::data::DataSource src;
    src.setDataSet(&ds);
    auto find = [](QDialog& d, const QString& text) {
        d.findChild<QLineEdit*>()->setText(text);  // "Localizar"
    };
    // Unlike selectRows, this keeps what is already selected, which the case with the filtered
    // list needs.
    auto add = [](QTableWidget& t, int row) {
        t.selectionModel()->select(t.model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    // Each case gives the list before, what the user does in the dialog, the expected return value
    // and the list after. A case that leaves the dialog open gets its OK from onModal.
    const struct {
        const char* name;
        const char* before;
        std::function<void(QDialog&, QTableWidget&)> user;
        bool answer;
        const char* after;
    } cases[] = {
        {"duas linhas", "0002",
         [](QDialog&, QTableWidget& t) {
             selectRows(t, {0, 2});
         },
         true, "0001,0003"},
        {"nenhuma linha: a lista fica vazia", "0001,0003",
         [](QDialog&, QTableWidget& t) { t.clearSelection(); }, true, ""},
        {"a escolhida antes some ao localizar outra e continua escolhida", "0002",
         [&](QDialog& d, QTableWidget& t) {
             find(d, QStringLiteral("Santos"));
             // Shows that the text really hid the row of 0002. Without that, the case would not
             // prove that a hidden row stays chosen: before is 0002, row 2 is added, and the
             // result is 0002,0003.
             ASSERT_TRUE(t.isRowHidden(1));
             add(t, 2);
         },
         true, "0002,0003"},
        {"cancelada: a lista fica como estava", "0002", [](QDialog& d, QTableWidget&) { d.reject(); }, false,
         "0002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString list = QString::fromLatin1(c.before);
        QStringList headers;
        QList<int> preselected;
        onModal([&](QDialog& d) {
            auto* t = d.findChild<QTableWidget*>(QStringLiteral("tabela"));
            // Headers and selection are read before the user's step, which may change the
            // selection or close the dialog.
            for (int col = 0; col < t->columnCount(); ++col) headers << t->horizontalHeaderItem(col)->text();
            for (const QModelIndex& i : t->selectionModel()->selectedRows()) preselected << i.row();
            c.user(d, *t);
        });
        EXPECT_EQ(ui.listSearch(src, QStringLiteral("CDFILIAL"), QStringLiteral("Filial"), list), c.answer);
        EXPECT_EQ(list, QString::fromLatin1(c.after));
        EXPECT_EQ(headers, (QStringList{QStringLiteral("Código"), QStringLiteral("Nome")}));
        QList<int> chosen;
        // Turns the starting codes into row numbers: 0001,0003 becomes 0 and 2, the rows that must
        // be selected when the dialog opens.
        for (const QString& code : QString::fromLatin1(c.before).split(u',')) chosen << code.toInt() - 1;
        EXPECT_EQ(preselected, chosen);
    }
}

TEST_F(RealUi, PickRowMovesTheDataSetToThePickedRow) {
    ore::data::ClientDataSet ds(QStringLiteral("cdsFilial"));
    branches(ds);
    ore::data::DataSource src;
    src.setDataSet(&ds);
    // Filling the data set can leave the cursor on the last record, which is the one picked below.
    // Starting from the first makes the move visible.
    ds.first();
    onModal([&](QDialog& d) { selectRows(*d.findChild<QTableWidget*>(QStringLiteral("tabela")), {2}); });
    EXPECT_TRUE(ui.pickRow(src, QStringLiteral("Filial")));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0003"));
}

TEST_F(RealUi, FindDialogMovesToTheNextRowWhoseFieldHoldsTheText) {
    ore::data::ClientDataSet ds(QStringLiteral("cdsFilial"));
    branches(ds);
    ds.first();
    QString status;
    // After the dialog has closed, this pointer and campo are only compared with each other, never
    // dereferenced.
    QWidget* campoBuddy = nullptr;
    QComboBox* campo = nullptr;
    onModal([&](QDialog& d) {
        auto* edit = d.findChild<QLineEdit*>();
        auto* combo = d.findChild<QComboBox*>();
        for (auto* l : d.findChildren<QLabel*>())
            if (l->text() == QStringLiteral("&Campo:")) campoBuddy = l->buddy();
        campo = combo;
        combo->setCurrentIndex(1);  // "Nome"
        // The capitals and the missing ending are deliberate: SANT must still find Santos, so the
        // match ignores case and accepts part of the text.
        edit->setText(QStringLiteral("SANT"));
        for (auto* b : d.findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("&Próximo")) b->click();
        // A second search without a match must leave the cursor on 0003, where the first one put
        // it, and show the message.
        edit->setText(QStringLiteral("Recife"));
        for (auto* b : d.findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("&Próximo")) b->click();
        // The texts of all labels are joined, so the check does not depend on which label carries
        // the message.
        for (auto* l : d.findChildren<QLabel*>()) status += l->text();
    });
    ui.findDialog(ds);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("CDFILIAL")).asString(), QStringLiteral("0003"));
    EXPECT_TRUE(status.contains(QStringLiteral("Nenhum registro encontrado."))) << status.toStdString();
    EXPECT_EQ(campoBuddy, campo) << "Alt+C goes to the field choice";
}
