#include "qthostui.h"

#include "busy.h"
#include "loadbpl.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>
#include <widgets/accessibility.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ore::host {

// --- Row tables -----------------------------------------------------------------------------

void fillRowsTable(QTableWidget& table, ore::data::ClientDataSet& rows) {
    QList<ore::data::Field*> fields;
    for (int i = 0; i < rows.fieldCount(); ++i)
        if (rows.field(i).visible()) fields << &rows.field(i);
    table.clear();
    table.setColumnCount(int(fields.size()));
    QStringList labels;
    for (auto* f : fields) labels << f->displayLabel();
    table.setHorizontalHeaderLabels(labels);
    const int n = rows.recordCount();
    table.setRowCount(n);
    for (int r = 0; r < n; ++r) {
        ore::data::ClientDataSet::ActiveRowScope scope(rows, r);
        for (int c = 0; c < fields.size(); ++c) {
            auto* item = new QTableWidgetItem(fields[c]->displayText());
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            if (fields[c]->kind() == ore::data::FieldKind::Float ||
                fields[c]->kind() == ore::data::FieldKind::Integer)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table.setItem(r, c, item);
        }
    }
    table.setEditTriggers(QAbstractItemView::NoEditTriggers);
    table.verticalHeader()->setVisible(false);
    table.horizontalHeader()->setHighlightSections(false);
    table.horizontalHeader()->setStretchLastSection(true);
    table.resizeColumnsToContents();
    for (int c = 0; c < fields.size(); ++c) {
        // Width from the field's display width, so that short codes do not take half the dialog.
        const int byWidth =
            table.fontMetrics().horizontalAdvance(QLatin1Char('0')) * qMin(fields[c]->displayWidth(), 50) +
            16;
        table.setColumnWidth(c, qMax(table.columnWidth(c), qMin(byWidth, 360)));
    }
}

QString busyText(int kind) {
    switch (kind) {
        case 1:
            return QStringLiteral("Gravando, aguarde...");
        case 6:
            return QStringLiteral("Pesquisando, aguarde...");
        default:
            return QStringLiteral("Processando, aguarde...");
    }
}

namespace {

QString titleFor(MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning:
            return QStringLiteral("Aviso");
        case MsgDlgType::Error:
            return QStringLiteral("Erro");
        case MsgDlgType::Information:
            return QStringLiteral("Informação");
        case MsgDlgType::Confirmation:
            return QStringLiteral("Confirmação");
        case MsgDlgType::Custom:
            break;
    }
    return QApplication::applicationDisplayName();
}

QMessageBox::Icon iconFor(MsgDlgType type) {
    switch (type) {
        case MsgDlgType::Warning:
            return QMessageBox::Warning;
        case MsgDlgType::Error:
            return QMessageBox::Critical;
        case MsgDlgType::Information:
            return QMessageBox::Information;
        case MsgDlgType::Confirmation:
            return QMessageBox::Question;
        case MsgDlgType::Custom:
            break;
    }
    return QMessageBox::NoIcon;
}

// The search over the rows of a data source: one or several rows, a text that narrows the lines.
class SearchDialog : public QDialog {
public:
    SearchDialog(ore::data::ClientDataSet& rows, const QString& title, bool several, QWidget* parent)
        : QDialog(parent), m_several(several) {
        setWindowTitle(title.isEmpty() ? QStringLiteral("Pesquisa") : title);
        auto* lay = new QVBoxLayout(this);
        auto* top = new QHBoxLayout;
        auto* lbl = new QLabel(QStringLiteral("&Localizar:"), this);
        m_find = new QLineEdit(this);
        lbl->setBuddy(m_find);
        top->addWidget(lbl);
        top->addWidget(m_find, 1);
        lay->addLayout(top);
        m_table = new QTableWidget(this);
        m_table->setObjectName(QStringLiteral("tabela"));
        // The list is called by what it lists: the search's title.
        m_table->setAccessibleName(windowTitle());
        m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_table->setSelectionMode(several ? QAbstractItemView::ExtendedSelection
                                          : QAbstractItemView::SingleSelection);
        fillRowsTable(*m_table, rows);
        lay->addWidget(m_table, 1);
        if (several) {
            auto* hint = new QLabel(
                QStringLiteral("Use Ctrl ou Shift com o clique, ou Ctrl+setas e Ctrl+Espaço, para escolher "
                               "várias linhas."),
                this);
            hint->setWordWrap(true);
            lay->addWidget(hint);
        }
        auto* buttons = new QDialogButtonBox(this);
        m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
        lay->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        connect(m_table, &QTableWidget::itemDoubleClicked, this, [this]() { accept(); });
        connect(m_find, &QLineEdit::textChanged, this, [this](const QString& t) { narrow(t); });
        m_find->installEventFilter(this);
        resize(qMin(900, qMax(460, m_table->horizontalHeader()->length() + 40)), 420);
        if (m_table->rowCount() > 0 && !several) m_table->selectRow(0);
        ore::widgets::nameControls(this);
    }

    QTableWidget* table() const { return m_table; }

    // In a several-row search, rows that "Localizar" hides stay picked: the codes chosen before
    // come up selected, and finding another row must not drop them. A one-row pick takes only
    // what can be seen.
    QList<int> pickedRows() const {
        QList<int> out;
        for (const QModelIndex& i : m_table->selectionModel()->selectedRows())
            if (m_several || !m_table->isRowHidden(i.row())) out << i.row();
        std::sort(out.begin(), out.end());
        return out;
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // Arrows in the text move through the lines, as in the host's searches; in a several-row
        // search Ctrl+Space there picks or drops the current line, as in the list itself.
        if (o == m_find && e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            const bool toggle =
                m_several && k->key() == Qt::Key_Space && (k->modifiers() & Qt::ControlModifier);
            if (k->key() == Qt::Key_Down || k->key() == Qt::Key_Up || k->key() == Qt::Key_PageDown ||
                k->key() == Qt::Key_PageUp || toggle) {
                // Before any line is current, Ctrl+Space starts on the first line shown.
                if (toggle && !m_table->currentIndex().isValid())
                    for (int r = 0; r < m_table->rowCount(); ++r)
                        if (!m_table->isRowHidden(r)) {
                            m_table->selectionModel()->setCurrentIndex(m_table->model()->index(r, 0),
                                                                       QItemSelectionModel::NoUpdate);
                            break;
                        }
                QApplication::sendEvent(m_table, e);
                return true;
            }
        }
        return QDialog::eventFilter(o, e);
    }

private:
    void narrow(const QString& text) {
        int first = -1;
        for (int r = 0; r < m_table->rowCount(); ++r) {
            bool hit = text.isEmpty();
            for (int c = 0; !hit && c < m_table->columnCount(); ++c)
                hit = m_table->item(r, c) && m_table->item(r, c)->text().contains(text, Qt::CaseInsensitive);
            m_table->setRowHidden(r, !hit);
            if (hit && first < 0) first = r;
        }
        if (first >= 0 && m_table->selectionMode() == QAbstractItemView::SingleSelection)
            m_table->selectRow(first);
    }

    bool m_several = false;
    QLineEdit* m_find = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_ok = nullptr;
};

}  // namespace

// --- Busy overlay ---------------------------------------------------------------------------

// For assistive technology the overlay is an alert, called by its text, that says it is busy.
class BusyAccessible : public QAccessibleWidget {
public:
    BusyAccessible(QWidget* w, const QString& text) : QAccessibleWidget(w, QAccessible::AlertMessage, text) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.busy = true;
        return s;
    }
};

QAccessibleInterface* busyAccessible(const QString& className, QObject* object);

class BusyOverlay : public QWidget {
public:
    BusyOverlay(QWidget* over, int kind) : QWidget(over), m_text(busyText(kind)) {
        static const bool factory = [] {
            QAccessible::installFactory(busyAccessible);
            return true;
        }();
        (void)factory;
        setObjectName(QStringLiteral("ore_busy_overlay"));
        setAccessibleName(m_text);
        setAccessibleDescription(m_text);
        setAttribute(Qt::WA_NoSystemBackground);
        setCursor(Qt::WaitCursor);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(over->rect());
        over->installEventFilter(this);
        // With assistive technology on, Qt may have made the widget's plain interface while the
        // widget was still being built; it gives way to the alert's.
        if (QAccessible::isActive()) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(this);
            if (i && i->role() != QAccessible::AlertMessage)
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(i));
        }
    }

    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 90));
        const QSize box(300, 90);
        const QRect r(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box);
        p.setRenderHint(QPainter::Antialiasing);
        // The box takes the palette's colours, so that it reads on a dark desktop as on a light one.
        const QPalette& pal = palette();
        p.setPen(QPen(pal.color(QPalette::Highlight).darker(130), 2));
        p.setBrush(pal.color(QPalette::Base));
        p.drawRoundedRect(r, 8, 8);
        // An hourglass-like ring, drawn once: the call that follows keeps the thread busy.
        const QRect ring(r.left() + 20, r.top() + 25, 40, 40);
        p.setPen(QPen(pal.color(QPalette::Mid), 6));
        p.drawEllipse(ring);
        p.setPen(QPen(pal.color(QPalette::Highlight), 6));
        p.drawArc(ring, 90 * 16, -270 * 16);
        p.setPen(pal.color(QPalette::Text));
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.1);
        f.setBold(true);
        p.setFont(f);
        p.drawText(r.adjusted(75, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, m_text);
    }

    // The input itself is held by holdInput (busy.h); the overlay only follows its window's size.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == parent() && e->type() == QEvent::Resize)
            setGeometry(static_cast<QWidget*>(parent())->rect());
        return false;
    }

private:
    QString m_text;
};

QAccessibleInterface* busyAccessible(const QString&, QObject* object) {
    if (auto* overlay = dynamic_cast<BusyOverlay*>(object))
        return new BusyAccessible(overlay, overlay->text());
    return nullptr;
}

// --- QtHostUi -------------------------------------------------------------------------------

QtHostUi::QtHostUi() = default;

QtHostUi::~QtHostUi() {
    busyStop();
}

QWidget* QtHostUi::dialogParent() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    if (QMainWindow* w = mainWindow()) return w;
    return QApplication::activeWindow();
}

void QtHostUi::showError(const QString& text) {
    messageDialog(text, MsgDlgType::Error, mbOK, 0);
}

void QtHostUi::showInformation(const QString& text) {
    messageDialog(text, MsgDlgType::Information, mbOK, 0);
}

int QtHostUi::messageDialog(const QString& text, MsgDlgType type, int buttons, int helpContext) {
    (void)helpContext;
    QMessageBox box(iconFor(type), titleFor(type), text, QMessageBox::NoButton, dialogParent());
    // The box is an alert called by its title; its text is also its description, so that what it
    // says is read with it (the box announces itself when it appears).
    box.setAccessibleDescription(text);
    struct B {
        int flag;
        const char* caption;
        QMessageBox::ButtonRole role;
        int result;
    };
    static const B all[] = {
        {mbYes, "Sim", QMessageBox::YesRole, mrYes},
        {mbNo, "Não", QMessageBox::NoRole, mrNo},
        {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
        {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
    };
    if (buttons == 0) buttons = mbOK;
    QHash<QAbstractButton*, int> results;
    QPushButton* first = nullptr;
    for (const B& b : all) {
        if (!(buttons & b.flag)) continue;
        QPushButton* pb = box.addButton(QString::fromUtf8(b.caption), b.role);
        pb->setObjectName(QString::fromUtf8(b.caption));
        results.insert(pb, b.result);
        if (!first) first = pb;
    }
    box.setDefaultButton(first);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked && results.contains(clicked)) return results.value(clicked);
    // Closed without a button: the answer that does least.
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrOk;
}

void QtHostUi::showProblemList(ore::data::ClientDataSet& rows, const QString& message) {
    auto entry = reinterpret_cast<IniProcParamsFn>(moduleSymbol(QStringLiteral("ORE00610"), "IniProcParams"));
    const QVariantList params{QVariant(registerObject(&rows)), QVariant(message)};
    entry(&params);
}

bool QtHostUi::listSearch(ore::data::DataSource& source, const QString& keyField, const QString& title,
                          QString& list) {
    ore::data::ClientDataSet* ds = source.dataSet();
    if (!ds) return false;
    ore::data::Field& key = ds->fieldByName(keyField);
    SearchDialog dlg(*ds, title, true, dialogParent());
    // The codes already chosen come up selected, so that a new search starts from them.
    const QStringList chosen = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    QStringList keys;
    for (int r = 0; r < ds->recordCount(); ++r) {
        ore::data::ClientDataSet::ActiveRowScope scope(*ds, r);
        keys << key.asString();
    }
    for (int r = 0; r < keys.size(); ++r)
        if (chosen.contains(keys[r].trimmed()))
            dlg.table()->selectionModel()->select(dlg.table()->model()->index(r, 0),
                                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (dlg.exec() != QDialog::Accepted) return false;
    // OK with nothing picked is a choice too: the list becomes empty.
    QStringList picked;
    for (int r : dlg.pickedRows()) picked << keys.value(r).trimmed();
    list = picked.join(QLatin1Char(','));
    return true;
}

bool QtHostUi::pickRow(ore::data::DataSource& source, const QString& title) {
    ore::data::ClientDataSet* ds = source.dataSet();
    if (!ds) return false;
    SearchDialog dlg(*ds, title, false, dialogParent());
    if (ds->recNo() >= 0) dlg.table()->selectRow(ds->recNo());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QList<int> rows = dlg.pickedRows();
    if (rows.isEmpty()) return false;
    ds->moveTo(rows.first());
    return true;
}

void QtHostUi::findDialog(ore::data::ClientDataSet& dataSet) {
    QDialog dlg(dialogParent());
    dlg.setWindowTitle(QStringLiteral("Procurar"));
    auto* lay = new QVBoxLayout(&dlg);
    auto* row1 = new QHBoxLayout;
    auto* combo = new QComboBox(&dlg);
    QList<ore::data::Field*> fields;
    for (int i = 0; i < dataSet.fieldCount(); ++i)
        if (dataSet.field(i).visible()) {
            fields << &dataSet.field(i);
            combo->addItem(dataSet.field(i).displayLabel());
        }
    auto* lblCampo = new QLabel(QStringLiteral("&Campo:"), &dlg);
    lblCampo->setBuddy(combo);
    row1->addWidget(lblCampo);
    row1->addWidget(combo, 1);
    lay->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    auto* edit = new QLineEdit(&dlg);
    auto* lbl = new QLabel(QStringLiteral("&Procurar por:"), &dlg);
    lbl->setBuddy(edit);
    row2->addWidget(lbl);
    row2->addWidget(edit, 1);
    lay->addLayout(row2);
    auto* status = new QLabel(&dlg);
    lay->addWidget(status);
    auto* buttons = new QDialogButtonBox(&dlg);
    QPushButton* next = buttons->addButton(QStringLiteral("&Próximo"), QDialogButtonBox::ActionRole);
    buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    next->setDefault(true);
    lay->addWidget(buttons);
    ore::widgets::nameControls(&dlg);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(next, &QPushButton::clicked, &dlg, [&]() {
        const int fi = combo->currentIndex();
        const QString text = edit->text().trimmed();
        if (fi < 0 || text.isEmpty()) return;
        const int n = dataSet.recordCount();
        const int start = qMax(0, dataSet.recNo());
        for (int k = 1; k <= n; ++k) {
            const int r = (start + k) % n;
            bool hit;
            {
                ore::data::ClientDataSet::ActiveRowScope scope(dataSet, r);
                hit = fields[fi]->displayText().contains(text, Qt::CaseInsensitive);
            }
            if (hit) {
                dataSet.moveTo(r);
                status->clear();
                return;
            }
        }
        status->setText(QStringLiteral("Nenhum registro encontrado."));
        ore::widgets::announce(status);
    });
    dlg.exec();
}

int QtHostUi::runModal(QWidget& screen) {
    if (auto* d = qobject_cast<QDialog*>(&screen)) return d->exec();
    QPointer<QWidget> guard(&screen);
    screen.setWindowModality(Qt::ApplicationModal);
    screen.show();
    QEventLoop loop;
    struct Watch : QObject {
        QEventLoop* loop;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Hide || e->type() == QEvent::Close) loop->quit();
            return false;
        }
    } watch;
    watch.loop = &loop;
    screen.installEventFilter(&watch);
    QObject::connect(&screen, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    if (guard) guard->removeEventFilter(&watch);
    return mrNone;
}

void QtHostUi::busyStart(QWidget* over, int kind) {
    removeOverlay();
    if (!m_busy) {
        m_busy = true;
        holdInput();
    }
    QWidget* target = over ? over->window() : static_cast<QWidget*>(mainWindow());
    if (!target) target = QApplication::activeWindow();
    if (!target || !target->isVisible()) return;
    m_overlay = new BusyOverlay(target, kind);
    m_overlay->show();
    m_overlay->raise();
    ore::widgets::announce(m_overlay);
    // The call that follows blocks the thread, so the animation is painted now. Nothing else is
    // let through: running the event loop here would hand the screen the activation and focus
    // changes waiting in the queue (and with them its panel and focus handlers) in the middle of
    // the operation. Only the repaints already asked for are done.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    m_overlay->repaint();
}

void QtHostUi::busyStop() {
    removeOverlay();
    if (m_busy) {
        m_busy = false;
        releaseInput();
    }
}

void QtHostUi::removeOverlay() {
    if (m_overlay) {
        m_overlay->hide();
        delete m_overlay.data();
    }
}

bool QtHostUi::busyRunning() const {
    return m_busy;
}

QWidget* QtHostUi::busyOverlay() const {
    return m_overlay.data();
}

}  // namespace ore::host
