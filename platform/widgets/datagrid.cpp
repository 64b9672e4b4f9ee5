#include "datagrid.h"

#include "columnlayout.h"
#include "guard.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <data/format.h>

namespace ore::widgets {

using ore::data::ClientDataSet;
using ore::data::DataSetState;
using ore::data::Field;
using ore::data::FieldKind;

// Cell editors and drawing of a DataGrid: the grid's key hooks see the editor's keys before
// the editor and before the delegate's own key handling (Tab, Enter, Escape).
class DataGridDelegate : public QStyledItemDelegate {
public:
    explicit DataGridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        auto* editor = new QLineEdit(parent);
        editor->setFrame(false);
        if (Field* f = m_grid->m_model->fieldAt(index.column())) {
            if (f->kind() == FieldKind::String || f->kind() == FieldKind::Fixed)
                editor->setMaxLength(f->size());
        }
        editor->setAlignment(m_grid->m_model->columnAt(index.column()).alignment);
        m_grid->m_editor = editor;
        m_grid->m_editorIndex = index;
        m_grid->m_commitRefused = false;
        m_grid->m_typingStopped = false;
        connect(editor, &QLineEdit::textEdited, m_grid, [g = m_grid] { g->editorEdited(); });
        return editor;
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line) return;
        const bool stored = model->setData(index, line->text(), Qt::EditRole);
        if (editor == m_grid->m_editor) m_grid->m_commitRefused = !stored;
        if (stored && m_grid->onCellStored) guardedQuietly([&] { m_grid->onCellStored(index.column()); });
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        m_grid->drawHook(*painter, option, index);
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (m_grid->typedDecimal(object, *key, m_grid->m_editorIndex.column())) return true;
            auto escape = [this](const QKeyEvent& e) { return m_grid->escapeKey(e); };
            if (runKeyHooks(m_grid->keyHooks, object, key, escape)) return true;
            if (m_grid->escapeKey(*key)) return true;
            if (!m_grid->acceptsChar(*key, m_grid->m_editorIndex.column())) return true;
            // Qt commits on Enter through a queued call; the screens read the stored value at once.
            if (editor && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
                Q_EMIT commitData(editor);
                Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
            // Tab out of the last cell appends a row, as it does with the editor closed.
            if (editor && key->key() == Qt::Key_Tab && m_grid->atLastCell()) {
                if (m_grid->commitEditor()) {
                    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
                    m_grid->appendRow();
                }
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && editor) {
            // A dialog (the error box of a refused value among them), a menu or another window has
            // the focus for a while: the cell waits for it to come back, as its row waits in edit.
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            const QWidget* now = QApplication::focusWidget();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || !now ||
                now->window() != editor->window())
                return false;
            // A click into the grid moves the focus to it first; whether the cell is left is the
            // grid's to say once it sees where the click went.
            if (now == m_grid) return false;
            const QScopedValueRollback<bool> inFocusOut(m_grid->m_inFocusOut, true);
            return QStyledItemDelegate::eventFilter(object, event);
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    DataGrid* m_grid;
};

namespace {

// What the cell marked refused says, to the eye and to a screen reader.
QString stopText() {
    return QStringLiteral("O ponto não separa os decimais: use a vírgula.");
}

// Where the delivery of a key press started. Qt hands a key that a widget ignores on to its parent
// with the same event object; a grid must tell such a key from its open editor apart from one sent
// to the grid itself.
class KeyRoute : public QObject {
public:
    static KeyRoute& instance() {
        static QPointer<KeyRoute> route;
        if (!route) {
            route = new KeyRoute;
            qApp->installEventFilter(route);
        }
        return *route;
    }
    bool startedAt(const QEvent* event, const QWidget* widget) const {
        return event == m_event && m_origin == widget;
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* w = qobject_cast<QWidget*>(object);
        if (event == m_event && w && m_current && w == m_current->parentWidget()) {
            m_current = w;  // the same key passed on to the parent
        } else {
            m_event = event;
            m_origin = w;
            m_current = w;
        }
        return false;
    }

private:
    KeyRoute() : QObject(qApp) {}
    const QEvent* m_event = nullptr;
    QPointer<QWidget> m_origin;
    QPointer<QWidget> m_current;
};

}  // namespace

DataGrid::DataGrid(QWidget* parent)
    : QTableView(parent), m_model(new DataTableModel(this)), m_delegate(new DataGridDelegate(this)) {
    KeyRoute::instance();
    setModel(m_model);
    setItemDelegate(m_delegate);
    setSelectionBehavior(SelectItems);
    // Shift with a click or an arrow takes in more rows, for copying them; the current cell stays
    // the data set's cursor.
    setSelectionMode(ExtendedSelection);
    // Typing opens the editor ourselves (the hooks have seen the key by then).
    setEditTriggers(DoubleClicked | EditKeyPressed);
    setTabKeyNavigation(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // A title click is a command of the screen, or a sort; it must not select the column nor move the
    // cursor (pressing and dragging over titles would).
    disconnect(horizontalHeader(), &QHeaderView::sectionPressed, this, nullptr);
    disconnect(horizontalHeader(), &QHeaderView::sectionEntered, this, nullptr);
    m_model->bindSelection(selectionModel());
    connect(m_model, &QAbstractItemModel::modelReset, this, &DataGrid::applyColumns);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (onCellClick) guarded([&] { onCellClick(index.column()); });
        Q_EMIT cellClicked(index.column());
    });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &DataGrid::titleClick);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_applying || size <= 0 || isColumnHidden(logical)) return;
        const QString name = m_model->fieldNameAt(logical).toUpper();
        if (!name.isEmpty()) m_widths.insert(name, size);
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) {
                if (current.isValid()) m_selectedColumn = current.column();
            });
}

DataGrid::~DataGrid() = default;

void DataGrid::setDataSource(ore::data::DataSource* source) {
    if (m_sourceConn) disconnect(m_sourceConn);
    if (m_stateConn) disconnect(m_stateConn);
    m_source = source;
    if (source) {
        m_sourceConn = connect(source, &ore::data::DataSource::dataSetChanged, this, &DataGrid::rebind);
        m_stateConn =
            connect(source, &ore::data::DataSource::stateChanged, this, &DataGrid::dataSetStateChanged);
    }
    rebind();
}

ClientDataSet* DataGrid::dataSet() const {
    return m_model->dataSet();
}

void DataGrid::rebind() {
    m_model->setDataSet(m_source ? m_source->dataSet() : nullptr);
    applyColumns();
}

void DataGrid::setColumns(const QList<GridColumn>& columns) {
    m_model->setColumns(columns);
    applyColumns();
}

int DataGrid::columnCount() const {
    return m_model->columnCount();
}

GridColumn DataGrid::column(int index) const {
    return m_model->columnAt(index);
}

int DataGrid::columnOf(const QString& fieldName) const {
    return m_model->columnOf(fieldName);
}

void DataGrid::applyColumns() {
    const QScopedValueRollback<bool> applying(m_applying, true);
    const QFontMetrics fm(font());
    const QFontMetrics hm(horizontalHeader()->font());
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const GridColumn col = m_model->columnAt(c);
        setColumnHidden(c, !col.visible);
        int width = m_widths.value(col.fieldName.toUpper(), col.width);
        if (width <= 0) {
            const Field* f = m_model->fieldAt(c);
            const int chars = f ? f->displayWidth() : 10;
            width = qMax(chars * fm.horizontalAdvance(QLatin1Char('0')), hm.horizontalAdvance(col.title)) + 8;
        }
        setColumnWidth(c, width);
    }
    showSortIndicator();
}

// The screen's own reaction first: a title may be a command of its own (the screen then makes its
// column no sort key), and what it does must see the rows in the order they had when clicked.
void DataGrid::titleClick(int section) {
    bool ok = true;
    if (onTitleClick) ok = guarded([&] { onTitleClick(section); });
    Q_EMIT titleClicked(section);
    if (ok && columnSorts(section)) {
        const bool again = m_model->sortColumn() == section && m_model->sortOrder() == Qt::AscendingOrder;
        sortByColumn(section, again ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    // The header turned its arrow on its own at the click; it shows the grid's order.
    showSortIndicator();
}

void DataGrid::showSortIndicator() {
    horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

void DataGrid::setColumnSortable(int column, bool on) {
    m_model->setColumnSortable(column, on);
    if (!on && m_model->sortColumn() == column) sortByColumn(-1, Qt::AscendingOrder);
}

bool DataGrid::columnSorts(int column) const {
    if (column < 0 || column >= m_model->columnCount()) return false;
    const GridColumn col = m_model->columnAt(column);
    if (!col.sortable) return false;
    return m_readOnly || col.readOnly || (lockedColumn && lockedColumn(column));
}

void DataGrid::sortByColumn(int column, Qt::SortOrder order) {
    m_model->sortBy(column, order);
    showSortIndicator();
    if (currentIndex().isValid()) scrollTo(currentIndex());
}

int DataGrid::sortColumn() const {
    return m_model->sortColumn();
}

Qt::SortOrder DataGrid::sortOrder() const {
    return m_model->sortOrder();
}

QString DataGrid::columnLayout() const {
    return headerLayout(
        *horizontalHeader(), [this](int c) { return m_model->fieldNameAt(c); },
        [this](int c) { return m_widths.contains(m_model->fieldNameAt(c).toUpper()); });
}

void DataGrid::setColumnLayout(const QString& layout) {
    applyHeaderLayout(
        *horizontalHeader(), layout, [this](int c) { return m_model->fieldNameAt(c); },
        [this](int c, int width) {
            m_widths.insert(m_model->fieldNameAt(c).toUpper(), width);
            const QScopedValueRollback<bool> applying(m_applying, true);
            setColumnWidth(c, width);
        });
}

void DataGrid::setReadOnly(bool on) {
    m_readOnly = on;
    m_model->setReadOnly(on);
}

void DataGrid::setRowSelect(bool on) {
    setSelectionBehavior(on ? SelectRows : SelectItems);
}

int DataGrid::selectedIndex() const {
    const QModelIndex cur = currentIndex();
    if (cur.isValid()) return cur.column();
    return m_model->columnCount() > 0 ? qMin(m_selectedColumn, m_model->columnCount() - 1) : -1;
}

Field* DataGrid::selectedField() const {
    return m_model->fieldAt(selectedIndex());
}

void DataGrid::setSelectedField(const QString& fieldName) {
    const int c = columnOf(fieldName);
    if (c < 0) return;
    m_selectedColumn = c;
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : (dataSet() ? m_model->viewRow(dataSet()->recNo()) : -1);
    if (row >= 0 && row < m_model->rowCount())
        selectionModel()->setCurrentIndex(m_model->index(row, c), QItemSelectionModel::ClearAndSelect);
}

bool DataGrid::editorOpen() const {
    return !m_editor.isNull();
}

QString DataGrid::editorText() const {
    return m_editor ? m_editor->text() : QString();
}

QLineEdit* DataGrid::editor() const {
    return m_editor.data();
}

bool DataGrid::commitEditor() {
    if (!m_editor) return true;
    if (m_typingStopped) {
        stopTyping();
        return false;
    }
    commitData(m_editor);
    if (!m_commitRefused) return true;
    refocusEditor();
    return false;
}

// Back into the editor once the error box is gone. Inside a focus change the focus is already on its
// way elsewhere; moving it from there would run that change's enters and exits out of order.
void DataGrid::refocusEditor() {
    if (!m_inFocusOut) {
        if (m_editor) m_editor->setFocus();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_editor) m_editor->setFocus();
        },
        Qt::QueuedConnection);
}

// Changing the cell's text is what starts the row's edit, as the user sees it: the screens react to
// the data set entering edit (commands that must wait for the row) before the value is stored.
void DataGrid::editorEdited() {
    clearStop();
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || ds->inEditMode() || !m_editorIndex.isValid()) return;
    const int row = m_model->sourceRow(m_editorIndex.row());
    const bool ok = guarded([&] {
        if (ds->recNo() != row) ds->moveTo(row);
        if (ds->recNo() == row) ds->edit();
    });
    // A row that cannot be edited keeps its text.
    if ((!ok || !ds->inEditMode()) && m_editor) m_editor->undo();
}

// The row's edit ended elsewhere (posted or cancelled by a command): the editor's text is either
// stored already or dropped with the edit, and an editor left open would store it into the row again.
void DataGrid::dataSetStateChanged(DataSetState state) {
    if (!m_editor || state == DataSetState::Edit || state == DataSetState::Insert) return;
    QWidget* editor = m_editor;
    m_editor = nullptr;
    m_commitRefused = false;
    QTableView::closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
}

bool DataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (m_readOnly) return false;
    return QTableView::edit(index, trigger, event);
}

void DataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // A value the field refused keeps its editor, its text and the focus, while the cell stays put.
    if (editor == m_editor && m_commitRefused && hint != QAbstractItemDelegate::RevertModelCache &&
        currentIndex() == QModelIndex(m_editorIndex)) {
        refocusEditor();
        return;
    }
    if (editor == m_editor) {
        m_editor = nullptr;
        m_commitRefused = false;
        m_typingStopped = false;
    }
    QTableView::closeEditor(editor, hint);
}

void DataGrid::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    // A row that goes away takes its cell editor along, and the focus the editor had stays with the
    // grid: Qt would hand it on with a Tab, which the grid gives back to the editor it still knows.
    if (m_editor && m_editorIndex.row() >= start && m_editorIndex.row() <= end) {
        const bool focused = m_editor->hasFocus();
        m_editor = nullptr;
        m_commitRefused = false;
        if (focused) setFocus(Qt::OtherFocusReason);
    }
    QTableView::rowsAboutToBeRemoved(parent, start, end);
}

void DataGrid::reset() {
    // The view lets go of its editors here without closing them.
    m_editor = nullptr;
    m_commitRefused = false;
    m_typingStopped = false;
    QTableView::reset();
}

QItemSelectionModel::SelectionFlags DataGrid::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
    // Qt would take a selected cell away on Ctrl+Space or a Ctrl+click; a data grid keeps it, and
    // those keys belong to the screens. A Ctrl+click elsewhere, or a move with Ctrl held, selects the
    // new cell alone, as without Ctrl: only Shift takes in more.
    const QItemSelectionModel::SelectionFlags rows =
        selectionBehavior() == SelectRows ? QItemSelectionModel::Rows : QItemSelectionModel::NoUpdate;
    const QItemSelectionModel::SelectionFlags flags = QTableView::selectionCommand(index, event);
    const bool key = event && event->type() == QEvent::KeyPress;
    const bool space = key && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Space;
    if (flags & (QItemSelectionModel::Deselect | QItemSelectionModel::Toggle)) {
        if (space || !index.isValid() || selectionModel()->isSelected(index))
            return QItemSelectionModel::NoUpdate;
        return QItemSelectionModel::ClearAndSelect | rows;
    }
    if (key && !space && flags == QItemSelectionModel::NoUpdate && index.isValid())
        return QItemSelectionModel::ClearAndSelect | rows;
    return flags;
}

void DataGrid::mousePressEvent(QMouseEvent* event) {
    // A click on another cell leaves the edited one first; a refused value keeps the cell. A click
    // on the edited cell itself goes on typing there.
    const bool elsewhere = m_editor && indexAt(event->position().toPoint()) != QModelIndex(m_editorIndex);
    if (elsewhere && !commitEditor()) {
        event->accept();
        return;
    }
    const bool onEditor = m_editor && !elsewhere;
    QTableView::mousePressEvent(event);
    if (onEditor && m_editor) m_editor->setFocus(Qt::MouseFocusReason);
}

bool DataGrid::appendRow() {
    ClientDataSet* ds = dataSet();
    if (!ds || !ds->active() || m_readOnly || !m_appendOnMove) return false;
    if (ds->state() == DataSetState::Insert) return false;
    return guarded([&] {
        if (ds->state() == DataSetState::Edit) ds->post();
        ds->append();
    });
}

bool DataGrid::atLastCell() const {
    const QModelIndex cur = currentIndex();
    if (!m_tabs || !cur.isValid() || cur.row() != m_model->rowCount() - 1) return false;
    // The last cell is the last one shown, wherever the person moved the columns.
    const QHeaderView* h = horizontalHeader();
    for (int v = h->count() - 1; v >= 0; --v)
        if (!h->isSectionHidden(h->logicalIndex(v))) return cur.column() == h->logicalIndex(v);
    return false;
}

bool DataGrid::atFirstCell() const {
    const QModelIndex cur = currentIndex();
    if (!m_tabs || !cur.isValid() || cur.row() != 0) return false;
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < h->count(); ++v)
        if (!h->isSectionHidden(h->logicalIndex(v))) return cur.column() == h->logicalIndex(v);
    return false;
}

// Escape as a data-aware grid takes it: a cell whose text was changed gets its stored text back;
// otherwise the row's edit is cancelled, whichever column is selected.
bool DataGrid::escapeKey(const QKeyEvent& event) {
    if (event.key() != Qt::Key_Escape || event.modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    if (m_editor && m_editor->isModified()) {
        closeEditor(m_editor, QAbstractItemDelegate::RevertModelCache);
        return true;
    }
    ClientDataSet* ds = dataSet();
    const bool editing = ds && ds->inEditMode();
    const bool open = m_editor;
    if (open) closeEditor(m_editor, QAbstractItemDelegate::RevertModelCache);
    if (editing) guarded([&] { ds->cancel(); });
    return editing || open;
}

// The field's own test of the typed character; refused characters never reach the cell. A thousands
// point typed into a number is no separator the operator may type: were it dropped and the typing let
// go on, "2.5" would stand as 25. The typing stops there instead, visibly, until the operator mends it.
bool DataGrid::acceptsChar(const QKeyEvent& event, int column) {
    const QChar ch = typedChar(event);
    const bool character = !ch.isNull() && ch.unicode() >= 0x20 &&
                           !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    const Field* f = m_model->fieldAt(column);
    if (m_typingStopped && m_editor) {
        // What would store the text, or type anything but the decimal separator, waits for the mend.
        const int k = event.key();
        const bool stores = k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Tab ||
                            k == Qt::Key_Backtab || k == Qt::Key_Up || k == Qt::Key_Down ||
                            k == Qt::Key_PageUp || k == Qt::Key_PageDown;
        if ((character && ch != ore::data::decimalSeparator()) || stores) {
            QApplication::beep();
            stopTyping();
            return false;
        }
    }
    if (!character || !f || f->isValidChar(ch)) return true;
    QApplication::beep();
    if (f->kind() == FieldKind::Float && ch == ore::data::groupSeparator()) stopTyping();
    return false;
}

// The keypad's decimal key in a number cell: the decimal separator, whatever the keyboard layout makes
// it send (a point on most keypads).
bool DataGrid::decimalKey(const QKeyEvent& event, int column) const {
    if (event.type() != QEvent::KeyPress || !(event.modifiers() & Qt::KeypadModifier)) return false;
    const QChar ch = typedChar(event);
    const Field* f = m_model->fieldAt(column);
    return f && f->kind() == FieldKind::Float && (ch == u'.' || ch == u',') &&
           ch != ore::data::decimalSeparator();
}

// Delivers the keypad's decimal key to receiver as the decimal separator; true when it did.
bool DataGrid::typedDecimal(QObject* receiver, const QKeyEvent& event, int column) {
    if (!decimalKey(event, column)) return false;
    const QChar separator = ore::data::decimalSeparator();
    QKeyEvent typed(QEvent::KeyPress, separator == u',' ? Qt::Key_Comma : Qt::Key_Period, event.modifiers(),
                    event.nativeScanCode(), event.nativeVirtualKey(), event.nativeModifiers(),
                    QString(separator), event.isAutoRepeat(), event.count());
    QCoreApplication::sendEvent(receiver, &typed);
    return true;
}

// Marks the cell refused, opening its editor with the cell's text when none is open yet.
void DataGrid::stopTyping() {
    const QModelIndex cur = currentIndex();
    if (!m_editor && cur.isValid() && (m_model->flags(cur) & Qt::ItemIsEditable)) {
        QAbstractItemView::edit(cur);
        if (m_editor) m_editor->selectAll();
    }
    if (!m_editor) return;
    m_typingStopped = true;
    m_editor->setProperty("ore_refused", true);
    m_editor->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #c00000; }"));
    m_editor->setToolTip(stopText());
    m_editor->setAccessibleDescription(stopText());
    QToolTip::showText(m_editor->mapToGlobal(QPoint(0, m_editor->height())), stopText(), m_editor);
}

void DataGrid::clearStop() {
    if (!m_typingStopped) return;
    m_typingStopped = false;
    if (!m_editor) return;
    m_editor->setProperty("ore_refused", false);
    m_editor->setStyleSheet({});
    m_editor->setToolTip({});
    m_editor->setAccessibleDescription({});
    QToolTip::hideText();
}

bool DataGrid::handleKey(QKeyEvent* event) {
    const QModelIndex cur = currentIndex();
    const bool lastRow = cur.isValid() && cur.row() == m_model->rowCount() - 1;
    switch (event->key()) {
        case Qt::Key_Down:
            if (lastRow && !(event->modifiers() & Qt::ControlModifier)) {
                if (commitEditor()) appendRow();
                return true;
            }
            // Leaving the edited cell stores its text first; a refused value keeps the cell.
            if (!commitEditor()) return true;
            break;
        case Qt::Key_Up:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            if (!commitEditor()) return true;
            break;
        case Qt::Key_Tab:
            if (atLastCell()) {
                // A grid that takes no new rows lets Tab go on to the next control, as every other
                // control does: a keyboard user must never be caught in a list.
                if (m_readOnly || !m_appendOnMove)
                    QWidget::focusNextPrevChild(true);
                else
                    appendRow();
                return true;
            }
            break;
        case Qt::Key_Backtab:
            if (atFirstCell()) {
                QWidget::focusNextPrevChild(false);
                return true;
            }
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (cur.isValid() && !m_editor && (m_model->flags(cur) & Qt::ItemIsEditable)) {
                QAbstractItemView::edit(cur);
                return true;
            }
            break;
        case Qt::Key_Escape:
            if (escapeKey(*event)) return true;
            break;
        default:
            break;
    }
    const QChar ch = typedChar(*event);
    const bool printable = !ch.isNull() && ch.unicode() >= 0x20;
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (printable && !command && !m_editor && cur.isValid() && (m_model->flags(cur) & Qt::ItemIsEditable)) {
        if (!acceptsChar(*event, cur.column())) return true;
        QAbstractItemView::edit(cur);
        if (m_editor) {
            m_editor->selectAll();
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(),
                           event->isAutoRepeat(), event->count());
            sendHooked(m_editor, &copy, nullptr);
        }
        return true;
    }
    return false;
}

void DataGrid::keyPressEvent(QKeyEvent* event) {
    if (!m_editor && typedDecimal(this, *event, currentIndex().column())) {
        event->accept();
        return;
    }
    // Keys left over by the open cell editor come up here; the hooks saw them on the editor.
    const bool fromEditor =
        m_editor && (KeyRoute::instance().startedAt(event, m_editor) || alreadyHooked(event, nullptr));
    // A key sent to the grid itself while its editor is open (a program, a test) is the editor's,
    // and takes the editor's way through the hooks.
    if (m_editor && !fromEditor) {
        QCoreApplication::sendEvent(m_editor, event);
        return;
    }
    if (!fromEditor &&
        runKeyHooks(keyHooks, this, event, [this](const QKeyEvent& e) { return escapeKey(e); }))
        return;
    if (handleKey(event)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DataGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
}

void DataGrid::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    QWidget* now = QApplication::focusWidget();
    if (!m_cancelOnExit || (now && isAncestorOf(now)) || event->reason() == Qt::ActiveWindowFocusReason ||
        event->reason() == Qt::PopupFocusReason)
        return;
    ClientDataSet* ds = dataSet();
    // Only a row nothing was typed into goes; typed values wait for a post or a cancel.
    if (ds && ds->state() == DataSetState::Insert && !ds->modified()) guarded([&] { ds->cancel(); });
}

void DataGrid::drawHook(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (!onDrawColumnCell) return;
    ClientDataSet* ds = dataSet();
    Field* f = m_model->fieldAt(index.column());
    const int row = m_model->sourceRow(index.row());
    if (!ds || !f || !ds->active() || row < 0 || row >= ds->recordCount()) return;
    DrawState state;
    state.selected = option.state & QStyle::State_Selected;
    state.focused = index == currentIndex() && hasFocus();
    painter.save();
    guardedQuietly([&] {
        ClientDataSet::ActiveRowScope scope(*ds, row);
        onDrawColumnCell(painter, option.rect, index.column(), *f, state);
    });
    painter.restore();
}

}  // namespace ore::widgets
