// The layout editor: title, orientation, columns, a group with its header and total line, and the
// totals at the foot, with the pages of the current data laid out again as the layout changes. What
// it saves is an ordinary layout file, checked as every layout is when it is read.

#include "reportdesigner_p.h"
#include "reportdesigner_view.h"

#include <data/errors.h>

#include <widgets/accessibility.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace ore::report {

using ore::data::FieldKind;

namespace {

// Goes in brackets after the field name in the field combos; kinds without a case of their own are
// shown as text.
QString kindText(FieldKind k) {
    switch (k) {
        case FieldKind::Float:
            return QStringLiteral("número");
        case FieldKind::Integer:
            return QStringLiteral("inteiro");
        case FieldKind::DateTime:
            return QStringLiteral("data");
        default:
            return QStringLiteral("texto");
    }
}

// Edits a copy of the run's layout. Columns are changed directly in m_layout as the user works,
// while title, orientation, subtitle, group and total line stay in their controls until current()
// joins both. An edit restarts m_timer, whose timeout has problem() lay the data out again and
// shows the result in view. The caller reads current() and asNew() after the dialog closes, while
// the object still exists.
class DlgEditor : public QDialog {
public:
    // The controls are filled before their signals are connected, so setting the starting values
    // neither starts the timer nor writes back into m_layout.
    DlgEditor(ReportHost& host, std::shared_ptr<ReportRun> run, QWidget* owner)
        : QDialog(owner), m_host(host), m_base(std::move(run)), m_layout(m_base->layout()) {
        setObjectName(QStringLiteral("dlgEditor"));
        setWindowTitle(QStringLiteral("Editar modelo - %1").arg(m_layout.title));
        auto* top = new QHBoxLayout(this);
        auto* left = new QVBoxLayout;
        top->addLayout(left, 0);

        auto* geral = new QGroupBox(QStringLiteral("Relatório"), this);
        auto* fg = new QFormLayout(geral);
        edtTitulo = line("edtTitulo", m_layout.title);
        fg->addRow(QStringLiteral("Título:"), edtTitulo);
        cbbOrientacao = new QComboBox(this);
        cbbOrientacao->setObjectName(QStringLiteral("cbbOrientacao"));
        cbbOrientacao->addItems({QStringLiteral("Retrato"), QStringLiteral("Paisagem")});
        cbbOrientacao->setCurrentIndex(m_layout.landscape ? 1 : 0);
        fg->addRow(QStringLiteral("Orientação:"), cbbOrientacao);
        edtSubtitulo = new QPlainTextEdit(m_layout.subtitle.join(u'\n'), this);
        edtSubtitulo->setObjectName(QStringLiteral("edtSubtitulo"));
        edtSubtitulo->setFixedHeight(56);
        fg->addRow(QStringLiteral("Subtítulo:"), edtSubtitulo);
        left->addWidget(geral);

        auto* colunas = new QGroupBox(QStringLiteral("Colunas"), this);
        auto* vc = new QVBoxLayout(colunas);
        auto* listaEBotoes = new QHBoxLayout;
        lstColunas = new QListWidget(this);
        lstColunas->setObjectName(QStringLiteral("lstColunas"));
        lstColunas->setMinimumHeight(120);
        listaEBotoes->addWidget(lstColunas, 1);
        auto* botoes = new QVBoxLayout;
        btnIncluir = button("btnIncluir", QStringLiteral("Incluir"), botoes);
        btnRemover = button("btnRemover", QStringLiteral("Remover"), botoes);
        btnSubir = button("btnSubir", QStringLiteral("Subir"), botoes);
        btnDescer = button("btnDescer", QStringLiteral("Descer"), botoes);
        botoes->addStretch(1);
        listaEBotoes->addLayout(botoes);
        vc->addLayout(listaEBotoes);
        auto* fc = new QFormLayout;
        cbbCampo = fieldCombo("cbbCampo");
        fc->addRow(QStringLiteral("Campo:"), cbbCampo);
        edtTituloColuna = line("edtTituloColuna", {});
        fc->addRow(QStringLiteral("Título:"), edtTituloColuna);
        spnLargura = new QDoubleSpinBox(this);
        spnLargura->setObjectName(QStringLiteral("spnLargura"));
        spnLargura->setRange(1, 100);
        spnLargura->setDecimals(0);
        fc->addRow(QStringLiteral("Largura:"), spnLargura);
        cbbAlinhamento = new QComboBox(this);
        cbbAlinhamento->setObjectName(QStringLiteral("cbbAlinhamento"));
        cbbAlinhamento->addItems(
            {QStringLiteral("Esquerda"), QStringLiteral("Centro"), QStringLiteral("Direita")});
        fc->addRow(QStringLiteral("Alinhamento:"), cbbAlinhamento);
        edtFormato = line("edtFormato", {});
        edtFormato->setPlaceholderText(QStringLiteral("#,##0.00 ou dd/MM/yyyy"));
        fc->addRow(QStringLiteral("Formato:"), edtFormato);
        chkTotal = check("chkTotal", QStringLiteral("Somar nos totais"));
        chkQuebra = check("chkQuebra", QStringLiteral("Quebrar textos longos em linhas"));
        fc->addRow(QString(), chkTotal);
        fc->addRow(QString(), chkQuebra);
        vc->addLayout(fc);
        left->addWidget(colunas);

        auto* grupo = new QGroupBox(QStringLiteral("Grupo"), this);
        auto* fgr = new QFormLayout(grupo);
        chkGrupo = check("chkGrupo", QStringLiteral("Agrupar por"));
        cbbGrupo = fieldCombo("cbbGrupo");
        fgr->addRow(chkGrupo, cbbGrupo);
        edtCabecalho = line("edtCabecalho", m_layout.groupHeader);
        edtCabecalho->setPlaceholderText(QStringLiteral("Texto com {CAMPO}"));
        edtCabecalho->setCursorPosition(0);
        fgr->addRow(QStringLiteral("Cabeçalho:"), edtCabecalho);
        chkLinhaTotal = check("chkLinhaTotal", QStringLiteral("Linha de total onde"));
        cbbLinhaTotal = fieldCombo("cbbLinhaTotal");
        edtValorTotal = line("edtValorTotal", m_layout.totalRowValue);
        auto* lt = new QHBoxLayout;
        lt->addWidget(cbbLinhaTotal, 1);
        lt->addWidget(new QLabel(QStringLiteral("="), this));
        lt->addWidget(edtValorTotal);
        fgr->addRow(chkLinhaTotal, lt);
        left->addWidget(grupo);

        lblErro = new QLabel(this);
        lblErro->setObjectName(QStringLiteral("lblErro"));
        lblErro->setWordWrap(true);
        lblErro->setStyleSheet(QStringLiteral("color: #b00000"));
        left->addWidget(lblErro);
        left->addStretch(1);

        auto* fim = new QHBoxLayout;
        // A program layout can only be saved as the user's copy, so its one save button says so
        // and the second is hidden. runEditor() treats such a layout as new whichever button was
        // used.
        btnSalvar = button(
            "btnSalvar",
            m_layout.shipped ? QStringLiteral("Salvar como meu modelo") : QStringLiteral("Salvar"), fim);
        btnSalvarNovo = button("btnSalvarNovo", QStringLiteral("Salvar como novo"), fim);
        btnSalvarNovo->setVisible(!m_layout.shipped);
        auto* cancelar = button("btnCancelar", QStringLiteral("Cancelar"), fim);
        left->addLayout(fim);

        view = new ReportPageView(this);
        view->setMinimumSize(480, 560);
        top->addWidget(view, 1);

        // What the form's labels do not name.
        lstColunas->setAccessibleName(QStringLiteral("Colunas"));
        cbbGrupo->setAccessibleName(QStringLiteral("Campo do grupo"));
        cbbLinhaTotal->setAccessibleName(QStringLiteral("Campo da linha de total"));
        edtValorTotal->setAccessibleName(QStringLiteral("Valor da linha de total"));
        view->setAccessibleName(QStringLiteral("Prévia do relatório"));
        ore::widgets::nameControls(this);

        // Fill the controls from the layout.
        chkGrupo->setChecked(!m_layout.groupField.isEmpty());
        selectField(cbbGrupo, m_layout.groupField);
        chkLinhaTotal->setChecked(!m_layout.totalRowField.isEmpty());
        selectField(cbbLinhaTotal, m_layout.totalRowField);
        refreshList(0);

        // Each start() begins the wait again, so a burst of typing costs one layout: keys 100 ms
        // apart lead to a single refresh, 250 ms after the last key.
        m_timer.setSingleShot(true);
        m_timer.setInterval(250);
        connect(&m_timer, &QTimer::timeout, this, [this] { refreshPreview(); });
        // textEdited fires for the user's typing and not for setText(), unlike the combo, spin box
        // and check box signals below, which also fire when code sets a value.
        for (QLineEdit* e : {edtTitulo, edtCabecalho, edtValorTotal})
            connect(e, &QLineEdit::textEdited, this, [this] { changed(); });
        connect(edtSubtitulo, &QPlainTextEdit::textChanged, this, [this] { changed(); });
        for (QComboBox* c : {cbbOrientacao, cbbGrupo, cbbLinhaTotal})
            connect(c, &QComboBox::currentIndexChanged, this, [this] { changed(); });
        for (QCheckBox* c : {chkGrupo, chkLinhaTotal})
            connect(c, &QCheckBox::toggled, this, [this] { changed(); });

        connect(lstColunas, &QListWidget::currentRowChanged, this, [this](int row) { showColumn(row); });
        connect(cbbCampo, &QComboBox::currentIndexChanged, this, [this] { columnEdited(); });
        connect(edtTituloColuna, &QLineEdit::textEdited, this, [this] { columnEdited(); });
        connect(spnLargura, &QDoubleSpinBox::valueChanged, this, [this] { columnEdited(); });
        connect(cbbAlinhamento, &QComboBox::currentIndexChanged, this, [this] { columnEdited(); });
        connect(edtFormato, &QLineEdit::textEdited, this, [this] { columnEdited(); });
        connect(chkTotal, &QCheckBox::toggled, this, [this] { columnEdited(); });
        connect(chkQuebra, &QCheckBox::toggled, this, [this] { columnEdited(); });
        connect(btnIncluir, &QPushButton::clicked, this, [this] { addColumn(); });
        connect(btnRemover, &QPushButton::clicked, this, [this] { removeColumn(); });
        connect(btnSubir, &QPushButton::clicked, this, [this] { moveColumn(-1); });
        connect(btnDescer, &QPushButton::clicked, this, [this] { moveColumn(1); });
        connect(btnSalvar, &QPushButton::clicked, this, [this] { save(false); });
        connect(btnSalvarNovo, &QPushButton::clicked, this, [this] { save(true); });
        connect(cancelar, &QPushButton::clicked, this, &QDialog::reject);
        // Called directly rather than through the timer, so that the dialog opens with its pages,
        // or with the error, already in place.
        refreshPreview();
        resize(1100, 760);
    }

    // The layout as the controls stand.
    ReportLayout current() const {
        // Starting from m_layout brings along the edited columns and whatever has no control here,
        // such as file and shipped, which runEditor() and the caller still need.
        ReportLayout l = m_layout;
        l.title = edtTitulo->text().trimmed();
        l.landscape = cbbOrientacao->currentIndex() == 1;
        // Splitting an empty text gives one empty line, so the loop below drops blank lines from
        // the end. "A", blank, "B", blank becomes three lines: the blank one in the middle stays.
        l.subtitle = edtSubtitulo->toPlainText().split(u'\n');
        while (!l.subtitle.isEmpty() && l.subtitle.last().trimmed().isEmpty()) l.subtitle.removeLast();
        // Clearing the check box empties the fields in the result only. The combo and the header
        // text keep their contents, so ticking it again brings the group back.
        l.groupField = chkGrupo->isChecked() ? cbbGrupo->currentData().toString() : QString();
        l.groupHeader = chkGrupo->isChecked() ? edtCabecalho->text() : QString();
        // The total line belongs to the group: without a group it is left out, even if its own box
        // is ticked.
        const bool totalRow = chkGrupo->isChecked() && chkLinhaTotal->isChecked();
        l.totalRowField = totalRow ? cbbLinhaTotal->currentData().toString() : QString();
        l.totalRowValue = totalRow ? edtValorTotal->text().trimmed() : QString();
        // The editor's lines are not the file's: an error names the key, not a line.
        l.lines.clear();
        return l;
    }

    // Empty when the layout fits the data; else what is wrong.
    QString problem(const ReportLayout& l) const {
        // These two are tested first because they need no layout run and have a message of their
        // own.
        if (l.title.isEmpty()) return QStringLiteral("Informe o título do relatório.");
        if (l.columns.isEmpty()) return QStringLiteral("O relatório precisa de ao menos uma coluna.");
        try {
            // Laying the data out is itself the check: a layout that doesn't fit throws, and its
            // message becomes the answer. On success the pages stay in m_preview for
            // refreshPreview(); on an error m_preview still holds the last good run.
            m_preview = m_base->relayout(l);
        } catch (const ore::Error& e) {
            return e.message();
        }
        return {};
    }

    // Has a meaning only once save() has accepted the dialog; until then it is false.
    bool asNew() const { return m_asNew; }

    ReportPageView* view = nullptr;
    QLineEdit* edtTitulo = nullptr;
    QComboBox* cbbOrientacao = nullptr;
    QPlainTextEdit* edtSubtitulo = nullptr;
    QListWidget* lstColunas = nullptr;
    QPushButton *btnIncluir = nullptr, *btnRemover = nullptr, *btnSubir = nullptr, *btnDescer = nullptr;
    // From here to chkQuebra the controls show one column, the one selected in lstColunas.
    // showColumn() fills them and columnEdited() reads them back.
    QComboBox* cbbCampo = nullptr;
    QLineEdit* edtTituloColuna = nullptr;
    QDoubleSpinBox* spnLargura = nullptr;
    QComboBox* cbbAlinhamento = nullptr;
    QLineEdit* edtFormato = nullptr;
    QCheckBox *chkTotal = nullptr, *chkQuebra = nullptr;
    QCheckBox *chkGrupo = nullptr, *chkLinhaTotal = nullptr;
    QComboBox *cbbGrupo = nullptr, *cbbLinhaTotal = nullptr;
    QLineEdit *edtCabecalho = nullptr, *edtValorTotal = nullptr;
    QLabel* lblErro = nullptr;
    QPushButton *btnSalvar = nullptr, *btnSalvarNovo = nullptr;

private:
    QLineEdit* line(const char* name, const QString& text) {
        auto* e = new QLineEdit(text, this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    }
    QCheckBox* check(const char* name, const QString& text) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        return c;
    }
    QPushButton* button(const char* name, const QString& text, QBoxLayout* into) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        // In a QDialog push buttons are auto-default, so Enter in a text field would press one of
        // them, perhaps adding a column or saving. This turns that off.
        b->setAutoDefault(false);
        into->addWidget(b);
        return b;
    }
    QComboBox* fieldCombo(const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(name));
        // The entry shows the name with its kind, such as "VALOR (número)", but carries the bare
        // name as item data. Code must read currentData(), not the text.
        for (const QString& f : m_base->fieldNames())
            c->addItem(QStringLiteral("%1 (%2)").arg(f, kindText(m_base->fieldKind(f))), f);
        return c;
    }
    static void selectField(QComboBox* c, const QString& field) {
        const int at = c->findData(field);
        if (at >= 0) c->setCurrentIndex(at);
    }

    void changed() {
        // Changes made by code while m_filling is set do not count as edits and start no refresh.
        if (!m_filling) m_timer.start();
    }

    // Rebuilds the list from m_layout.columns after columns were added, removed or moved, so that
    // row n of the list is again column n of the layout. The other methods rely on that match.
    void refreshList(int select) {
        m_filling = true;
        lstColunas->clear();
        for (const ReportColumn& c : m_layout.columns)
            lstColunas->addItem(QStringLiteral("%1  [%2]").arg(c.title, c.field));
        m_filling = false;
        // Keeps the selection in range: asking for row 3 of three columns selects row 2, and an
        // empty list gives -1.
        lstColunas->setCurrentRow(qBound(-1, select, int(lstColunas->count()) - 1));
        // Called outright because the row signal cannot be relied on: in the constructor it is not
        // connected yet, and it stays silent when the row number does not change.
        showColumn(lstColunas->currentRow());
    }

    void showColumn(int row) {
        const bool any = row >= 0 && row < m_layout.columns.size();
        for (QWidget* w : std::initializer_list<QWidget*>{cbbCampo, edtTituloColuna, spnLargura,
                                                          cbbAlinhamento, edtFormato, chkTotal, chkQuebra,
                                                          btnRemover, btnSubir, btnDescer})
            w->setEnabled(any);
        // With no column selected the controls are disabled and keep their old contents;
        // columnEdited() ignores them because the row is out of range.
        if (!any) return;
        // The setters below fire columnEdited() one by one. Without the flag, setting the field
        // first would store the previous column's title, width and format in this one.
        m_filling = true;
        const ReportColumn& c = m_layout.columns[row];
        selectField(cbbCampo, c.field);
        edtTituloColuna->setText(c.title);
        spnLargura->setValue(c.width);
        // Alignment is a set of flags, so it is tested bit by bit; anything neither right nor
        // centred shows as left. The indexes must match the order of the combo's entries and the
        // reverse mapping in columnEdited().
        cbbAlinhamento->setCurrentIndex(c.alignment & Qt::AlignRight     ? 2
                                        : c.alignment & Qt::AlignHCenter ? 1
                                                                         : 0);
        edtFormato->setText(c.format);
        chkTotal->setChecked(c.total);
        chkQuebra->setChecked(c.wrap);
        m_filling = false;
    }

    void columnEdited() {
        const int row = lstColunas->currentRow();
        if (m_filling || row < 0 || row >= m_layout.columns.size()) return;
        ReportColumn& c = m_layout.columns[row];
        const QString field = cbbCampo->currentData().toString();
        // A title that is empty or merely repeats the field name follows the new field: VALOR on
        // field VALOR becomes DATA when DATA is chosen, while a title such as "Total" stays. The
        // test needs the old c.field, so it comes before the assignment.
        if (field != c.field && (c.title.isEmpty() || c.title == c.field)) {
            c.title = field;
            // The control must be updated too, since c.title is read back from it just below.
            // setText() does not emit textEdited, so this does not call columnEdited() again.
            edtTituloColuna->setText(field);
        }
        c.field = field;
        c.title = edtTituloColuna->text();
        c.width = spnLargura->value();
        c.alignment = cbbAlinhamento->currentIndex() == 2   ? Qt::AlignRight
                      : cbbAlinhamento->currentIndex() == 1 ? Qt::AlignHCenter
                                                            : Qt::AlignLeft;
        c.format = edtFormato->text().trimmed();
        c.total = chkTotal->isChecked();
        c.wrap = chkQuebra->isChecked();
        // Changes the one entry in place. Going through refreshList() would refill the controls
        // and move the cursor to the end of the title at every key.
        lstColunas->item(row)->setText(QStringLiteral("%1  [%2]").arg(c.title, c.field));
        changed();
    }

    void addColumn() {
        ReportColumn c;
        const QStringList fields = m_base->fieldNames();
        c.field = fields.value(0);
        // Starting with the field name as title lets columnEdited() rename the column when the
        // user picks another field.
        c.title = c.field;
        // The new column goes after the selected one: row 1 selected gives position 2. With
        // nothing selected the row is -1 and it goes to the front.
        const int at = lstColunas->currentRow() + 1;
        m_layout.columns.insert(qBound(0, at, int(m_layout.columns.size())), c);
        refreshList(at);
        changed();
    }

    void removeColumn() {
        const int row = lstColunas->currentRow();
        if (row < 0 || row >= m_layout.columns.size()) return;
        m_layout.columns.removeAt(row);
        // Selects the column that moved up into the gap, or the new last one: removing row 2 of
        // three selects row 1. After the only column is removed this is -1, and problem() then
        // asks for at least one.
        refreshList(std::min(row, int(m_layout.columns.size()) - 1));
        changed();
    }

    void moveColumn(int by) {
        const int row = lstColunas->currentRow();
        const int to = row + by;
        // The test on row is needed as well as the one on the target: with nothing selected,
        // moving down would give -1 + 1 = 0, which looks like a valid target.
        if (row < 0 || to < 0 || to >= m_layout.columns.size()) return;
        m_layout.columns.move(row, to);
        refreshList(to);
        changed();
    }

    void refreshPreview() {
        const QString p = problem(current());
        lblErro->setText(p);
        // While there is a problem the view keeps the last good pages, with the message beside
        // them.
        if (p.isEmpty() && m_preview) view->setRun(m_preview);
    }

    void save(bool asNew) {
        // The last edit may still be waiting for the timer, so the check is made anew on the
        // controls as they stand instead of trusting the message on show.
        m_timer.stop();
        const QString p = problem(current());
        lblErro->setText(p);
        if (!p.isEmpty()) {
            // The dialog stays open with everything typed, so the user can correct it and save
            // again.
            m_host.showError(p);
            return;
        }
        m_asNew = asNew;
        accept();
    }

    ReportHost& m_host;
    // Must stay declared before m_layout, which the constructor fills from it; members are
    // initialised in order of declaration. Every preview is laid out from this same run, so edits
    // do not build on one another.
    std::shared_ptr<ReportRun> m_base;
    ReportLayout m_layout;  // the columns as edited; the rest comes from the controls
    // Mutable because problem() is const yet keeps the run it has just laid out. Empty until a
    // layout has fitted the data.
    mutable std::shared_ptr<ReportRun> m_preview;
    QTimer m_timer;
    // True while code, not the user, is setting the list or the column controls.
    bool m_filling = false;
    bool m_asNew = false;
};

}  // namespace

// Returns nothing when the dialog is cancelled. Nothing is written to disk here: the caller gets
// the layout and decides on the file.
std::optional<ReportLayout> runEditor(ReportHost& host, const std::shared_ptr<ReportRun>& run,
                                      QWidget* owner) {
    DlgEditor dlg(host, run, owner);
    if (!host.runModal(dlg)) return std::nullopt;
    ReportLayout l = dlg.current();
    // Checks the very layout that is returned, so the result does not depend on save() having been
    // the way the dialog was accepted.
    const QString problem = dlg.problem(l);
    if (!problem.isEmpty()) fail(host, problem);
    if (dlg.asNew() || l.shipped) {
        // An empty file name and a cleared shipped flag mark the layout as the user's own and not
        // yet stored, which makes editRun() give it a new number and name instead of writing over
        // the source.
        l.file.clear();
        l.shipped = false;
    }
    return l;
}

}  // namespace ore::report
