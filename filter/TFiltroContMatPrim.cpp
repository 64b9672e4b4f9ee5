/*
 * Builds and runs the modal quote filter, which narrows quotes by number interval, client, service
 * type and event type. Opening it copies the last confirmed record, Filtro, into the controls and
 * into three working strings of picked codes. The searches and saved options change just those
 * working strings. Confirming checks them, writes everything back to Filtro, hides the dialog and
 * then calls the AposConfirmar hook, so the hook reads a complete record. The working strings and
 * the record live at namespace level and therefore outlast each dialog, which deletes itself after
 * closing.
 */
#include "TFiltroContMatPrim.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/field.h>
#include <data/format.h>
#include <host/consist.h>
#include <host/dbgeral.h>
#include <host/hostui.h>
#include <host/icons.h>
#include <host/loadbpl.h>
#include <host/messages.h>
#include <host/pesquisa.h>
#include <host/screenkit.h>
#include <widgets/buttonflat.h>
#include <widgets/focustracker.h>
#include <widgets/maskedit.h>

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>

using ore::data::DataSource;
using ore::data::Field;
using ore::data::FieldKind;
using ore::host::TADOIBQuery;
using ore::widgets::TButtonFlat;

namespace Cli_ORE08101 {

// The priority makes this object and the three strings below construct before ordinary static
// objects of the same binary, which have a later default priority. Static initializers elsewhere
// can then use them already constructed.
TFiltro Filtro __attribute__((init_priority(1000)));
// A plain pointer with a constant initializer is set before any constructor runs, so a hook stored
// by another unit's static initializer is not overwritten later.
void (*AposConfirmar)() = nullptr;
TFiltroContMatPrim* FiltroContMatPrim = nullptr;
QString stCliente __attribute__((init_priority(1000)));
QString stTipoServ __attribute__((init_priority(1000)));
QString stTipoEven __attribute__((init_priority(1000)));

// The layout must come before ligaEventos, which connects the controls it creates. The queries are
// only prepared here and are opened by a search.
TFiltroContMatPrim::TFiltroContMatPrim(QWidget* parent) : TfrmFiltroPadrao(parent) {
    setObjectName(QStringLiteral("FiltroContMatPrim"));
    setWindowTitle(QStringLiteral("Filtro do Controle de Matéria Prima"));
    lblCodTela->setText(QStringLiteral("ORE08101"));
    // Each entry is a key, a bar and the text. The first three are the complaints Vd_Lista asks
    // for when a list is empty; the last three are titles for the search windows.
    msgPadrao->Messages = QStringList{
        QStringLiteral("LCliente|Cliente deve ser informado."),
        QStringLiteral("LTipoServ|Tipo de Serviço deve ser informado."),
        QStringLiteral("LTipoEven|Tipo de Evento deve ser informado."),
        QStringLiteral("EVENTO|Tipo de Evento"),
        QStringLiteral("TipoServ|Tipo de Serviço"),
        QStringLiteral("CLIENTE|Cliente"),
    };
    criaLayout();
    criaConsultas();
    ligaEventos();
    setHelpTopic(QStringLiteral("guia"), QStringLiteral("3. O filtro"));
}

// The comparison matters because deletion is deferred: an older dialog that goes late must not
// clear the pointer of a newer one.
TFiltroContMatPrim::~TFiltroContMatPrim() {
    if (FiltroContMatPrim == this) FiltroContMatPrim = nullptr;
}

void TFiltroContMatPrim::criaLayout() {
    setFixedSize(572, 159);
    grbFiltroPadrao->setGeometry(0, 0, 517, 159);
    // The menu takes what the filter group leaves of the fixed width: 572 - 517 = 55 pixels.
    // Changing one width means changing the other numbers with it.
    panMenu->setGeometry(517, 0, 572 - 517, 159);

    // Qt children inherit their parent's font, so the bold set for the group title would spread to
    // its contents. The number fields and radio buttons below turn it off again.
    auto grupo = [this](const char* name, const QString& caption, int x, int y, int w, int h) {
        auto* g = new QGroupBox(caption, grbFiltroPadrao);
        g->setObjectName(QString::fromLatin1(name));
        ore::host::setBold(g, true);
        g->setGeometry(x, y, w, h);
        return g;
    };
    // The limit of 10 characters matches the length given to Ajusta when a field is left; keep the
    // two equal.
    auto numero = [](QGroupBox* g, const char* name, int x, int y) {
        auto* e = new ore::widgets::MaskEdit(g);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(10);
        e->setUpperCase(true);
        ore::host::setBold(e, false);
        e->setFrame(false);  // flat
        e->setGeometry(x, y, 100, 19);
        return e;
    };
    auto radio = [](QGroupBox* g, const char* name, const QString& caption, int x, int y) {
        auto* r = new QRadioButton(caption, g);
        r->setObjectName(QString::fromLatin1(name));
        ore::host::setBold(r, false);
        // Just the position is set, which leaves Qt to size the button to its caption when it is
        // shown.
        r->move(x, y);
        return r;
    };
    const QIcon lupa = ore::host::commandIcon(QStringLiteral("pesquisar"));
    // Search buttons start disabled, in step with the \"all\" choice checked further down. The
    // icon is captured by reference, which holds because the lambda is used just within this
    // method.
    auto botao = [&lupa](QGroupBox* g, const char* name, int x, int y) {
        auto* b = new TButtonFlat(g);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 21, 21);
        b->setIcon(lupa);
        b->setHint(QStringLiteral("Pesquisar"));
        b->setEnabled(false);
        return b;
    };

    grbOrcamento = grupo("grbOrcamento", QStringLiteral("Nr. Orçamento"), 6, 10, 154, 80);
    lblDe = ore::host::placedLabel(QStringLiteral("de"), grbOrcamento, 6, 26);
    medDeIntervalo = numero(grbOrcamento, "medDeIntervalo", 45, 23);
    lblAte = ore::host::placedLabel(QStringLiteral("até"), grbOrcamento, 6, 51);
    medAteIntervalo = numero(grbOrcamento, "medAteIntervalo", 45, 48);
    // "de" and "até" name the ends of the interval only beside the group's title.
    lblDe->setBuddy(medDeIntervalo);
    medDeIntervalo->setAccessibleName(QStringLiteral("Orçamento inicial"));
    lblAte->setBuddy(medAteIntervalo);
    medAteIntervalo->setAccessibleName(QStringLiteral("Orçamento final"));

    grbCliente = grupo("grbCliente", QStringLiteral("Cliente"), 165, 10, 110, 81);
    rbtTCliente = radio(grbCliente, "rbtTCliente", QStringLiteral("Todos"), 6, 18);
    rbtLCliente = radio(grbCliente, "rbtLCliente", QStringLiteral("Lista"), 6, 40);
    sbtCliente = botao(grbCliente, "sbtCliente", 71, 37);

    gbrServico = grupo("gbrServico", QStringLiteral("Tipo de Serviço"), 280, 10, 110, 81);
    rbtTTipoServ = radio(gbrServico, "rbtTTipoServ", QStringLiteral("Todos"), 6, 18);
    rbtLTipoServ = radio(gbrServico, "rbtLTipoServ", QStringLiteral("Lista"), 6, 40);
    sbtTipoServ = botao(gbrServico, "sbtTipoServ", 71, 37);

    grbEvento = grupo("grbEvento", QStringLiteral("Tipo de Evento"), 394, 10, 110, 81);
    rbtTTipoEven = radio(grbEvento, "rbtTTipoEven", QStringLiteral("Todos"), 6, 18);
    rbtLTipoEven = radio(grbEvento, "rbtLTipoEven", QStringLiteral("Lista"), 6, 40);
    sbtTipoEven = botao(grbEvento, "sbtTipoEven", 61, 37);
    // Each search is called "Pesquisar" inside its group; the description says which list it opens.
    sbtCliente->setAccessibleDescription(QStringLiteral("Pesquisar clientes (F9 em Lista)"));
    sbtTipoServ->setAccessibleDescription(QStringLiteral("Pesquisar tipos de serviço (F9 em Lista)"));
    sbtTipoEven->setAccessibleDescription(QStringLiteral("Pesquisar tipos de evento (F9 em Lista)"));

    // This runs before ligaEventos, so no click handler fires. The result still agrees with the
    // search buttons, which were created disabled.
    for (QRadioButton* r : {rbtTCliente, rbtTTipoServ, rbtTTipoEven}) r->setChecked(true);

    // Each call places the second widget after the first, so the calls must follow the chain in
    // order. The search buttons are not in it; F9 on a list button reaches the same search from
    // the keyboard.
    QWidget::setTabOrder(medDeIntervalo, medAteIntervalo);
    QWidget::setTabOrder(medAteIntervalo, rbtTCliente);
    QWidget::setTabOrder(rbtTCliente, rbtLCliente);
    QWidget::setTabOrder(rbtLCliente, rbtTTipoServ);
    QWidget::setTabOrder(rbtTTipoServ, rbtLTipoServ);
    QWidget::setTabOrder(rbtLTipoServ, rbtTTipoEven);
    QWidget::setTabOrder(rbtTTipoEven, rbtLTipoEven);
}

void TFiltroContMatPrim::criaConsultas() {
    // Makes a query and the data source that exposes it. The query is returned and the source
    // comes back through the dts reference, so one call fills both members.
    auto consulta = [this](const char* name, const QStringList& sql, const char* dtsName, DataSource*& dts) {
        auto* q = new TADOIBQuery(QString::fromLatin1(name), this);
        q->SQL = sql;
        dts = new DataSource(QString::fromLatin1(dtsName), this);
        dts->setDataSet(&q->Query());
        return q;
    };
    // An empty label leaves the field's own display label untouched. The field is returned so that
    // a further setting can be chained, as the text hook for NRINSJURCLIE is.
    auto campo = [](TADOIBQuery* q, const char* name, int size, const QString& label, bool visible,
                    bool required = false) -> Field& {
        Field& f = q->addField(QString::fromLatin1(name), FieldKind::String, size);
        if (!label.isEmpty()) f.setDisplayLabel(label);
        f.setVisible(visible);
        f.setRequired(required);
        return f;
    };

    // The joins are inner and keep addresses of type 'P'. A client without such an address, or
    // whose municipality or country finds no match, is not listed, and one with two of them would
    // appear twice.
    qryCliente = consulta(
        "qryCliente",
        {QStringLiteral("SELECT"), QStringLiteral("   C.CDCLIENTE , C.IDTPIJURCLIE, C.NRINSJURCLIE,"),
         QStringLiteral("   C.NMFANTCLIE, C.NMRAZSOCCLIE, P.NMPAIS, "),
         QStringLiteral("   M.SGESTADO  , M.NMMUNICIPIO , E.DSENDECLIE "), QStringLiteral("FROM"),
         QStringLiteral("   CLIENTE C, PAIS P, "), QStringLiteral("   MUNICIPIO M, ENDECLIE E"),
         QStringLiteral("WHERE "), QStringLiteral("   (C.CDCLIENTE   = E.CDCLIENTE  ) AND"),
         QStringLiteral("   (E.CDPAIS      = M.CDPAIS     ) AND"),
         QStringLiteral("   (E.SGESTADO    = M.SGESTADO   ) AND"),
         QStringLiteral("   (E.CDMUNICIPIO = M.CDMUNICIPIO) AND"),
         QStringLiteral("   (M.CDPAIS      = P.CDPAIS     ) AND"), QStringLiteral("   (IDTPENDECLIE  = 'P')"),
         QStringLiteral("ORDER BY"), QStringLiteral("   NRINSJURCLIE")},
        "dtsCliente", dtsCliente);
    // Hidden, but it must stay in the query: it is the key field sbtClienteClick passes to the
    // list search. IDTPIJURCLIE is hidden too and chooses the mask for the inscription number.
    campo(qryCliente, "CDCLIENTE", 21, {}, false, true);
    campo(qryCliente, "IDTPIJURCLIE", 1, {}, false);
    campo(qryCliente, "NRINSJURCLIE", 0, QStringLiteral("Nr. Inscrição"), true)
        .setOnGetText([this](Field& f, bool display) {
            // Adapts the two styles of handler: the field hook wants the text returned, while the
            // method writes it into a reference.
            QString text;
            qryClienteNRINSJURCLIEGetText(f, text, display);
            return text;
        });
    campo(qryCliente, "NMFANTCLIE", 50, QStringLiteral("Nome"), true);
    campo(qryCliente, "NMRAZSOCCLIE", 50, QStringLiteral("Razão Social"), false);
    campo(qryCliente, "NMPAIS", 30, QStringLiteral("País"), false);
    campo(qryCliente, "SGESTADO", 2, QStringLiteral("Estado"), false, true);
    campo(qryCliente, "NMMUNICIPIO", 30, QStringLiteral("Municipio"), false);
    campo(qryCliente, "DSENDECLIE", 50, QStringLiteral("Endereço"), false);

    qryTipoServ = consulta(
        "qryTipoServ",
        {QStringLiteral("SELECT "), QStringLiteral("   CDTPSERVEVEN,"), QStringLiteral("   NMTPSERVEVEN"),
         QStringLiteral("FROM"), QStringLiteral("   TIPOSERVEVEN"), QStringLiteral("ORDER BY"),
         QStringLiteral("   CDTPSERVEVEN,"), QStringLiteral("   NMTPSERVEVEN")},
        "dtsTipoServ", dtsTipoServ);
    campo(qryTipoServ, "CDTPSERVEVEN", 3, QStringLiteral("Código"), true);
    campo(qryTipoServ, "NMTPSERVEVEN", 30, QStringLiteral("Nome"), true);

    qryTipoEvento = consulta(
        "qryTipoEvento",
        {QStringLiteral("SELECT "), QStringLiteral("   CDTIPOEVENTO, "), QStringLiteral("   NMTIPOEVENTO"),
         QStringLiteral("FROM"), QStringLiteral("   TIPOEVENTO"), QStringLiteral("ORDER BY"),
         QStringLiteral("   CDTIPOEVENTO, "), QStringLiteral("   NMTIPOEVENTO")},
        "dtsTipoEvento", dtsTipoEvento);
    campo(qryTipoEvento, "CDTIPOEVENTO", 3, QStringLiteral("Código"), true);
    campo(qryTipoEvento, "NMTIPOEVENTO", 30, QStringLiteral("Nome"), true);
}

// Joins controls to handlers. Focus leaving an interval field adjusts its number, checking a radio
// button sets its search button, and F9 arrives through eventFilter.
void TFiltroContMatPrim::ligaEventos() {
    using ore::widgets::FocusTracker;
    FocusTracker::onExit(medDeIntervalo, [this] { medDeIntervaloExit(medDeIntervalo); });
    FocusTracker::onExit(medAteIntervalo, [this] { medAteIntervaloExit(medAteIntervalo); });

    // A radio button checked by the program runs its click handler, as one checked by a click.
    auto clique = [this](QRadioButton* r, void (TFiltroContMatPrim::*handler)(QObject*)) {
        // A change of choice makes both buttons of the pair emit toggled, one with false and one
        // with true. Acting on true alone runs one handler per change, the one for the new choice.
        connect(r, &QRadioButton::toggled, this, [this, r, handler](bool checked) {
            if (checked) ore::host::guard([&] { (this->*handler)(r); });
        });
    };
    clique(rbtTCliente, &TFiltroContMatPrim::rbtTClienteClick);
    clique(rbtLCliente, &TFiltroContMatPrim::rbtLClienteClick);
    clique(rbtTTipoServ, &TFiltroContMatPrim::rbtTTipoServClick);
    clique(rbtLTipoServ, &TFiltroContMatPrim::rbtLTipoServClick);
    clique(rbtTTipoEven, &TFiltroContMatPrim::rbtTTipoEvenClick);
    clique(rbtLTipoEven, &TFiltroContMatPrim::rbtLTipoEvenClick);

    // Just the list buttons are watched, so F9 on an \"all\" button starts no search through this
    // filter.
    for (QRadioButton* r : {rbtLCliente, rbtLTipoServ, rbtLTipoEven}) r->installEventFilter(this);

    sbtCliente->onClick = [this] { sbtClienteClick(sbtCliente); };
    sbtTipoServ->onClick = [this] { sbtTipoServClick(sbtTipoServ); };
    sbtTipoEven->onClick = [this] { sbtTipoEvenClick(sbtTipoEven); };
}

// Offers key presses on the three list buttons to their handlers. Events that are not consumed,
// including those of other objects, continue to the base class.
bool TFiltroContMatPrim::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = ke->key();
        const Qt::KeyboardModifiers shift = ke->modifiers();
        bool tratado = false;
        ore::host::guard([&] {
            if (watched == rbtLCliente) {
                // The handler gets the local copy of the key by reference. The flag is set after
                // the call, so if the handler throws, the key does not count as handled.
                rbtLClienteKeyDown(watched, key, shift);
                tratado = true;
            } else if (watched == rbtLTipoServ) {
                rbtLTipoServKeyDown(watched, key, shift);
                tratado = true;
            } else if (watched == rbtLTipoEven) {
                rbtLTipoEvenKeyDown(watched, key, shift);
                tratado = true;
            }
        });
        // A handler consumes a key by setting it to 0. The three handlers leave it unchanged, so
        // even F9 goes on after its search.
        if (tratado && key == 0) return true;
    }
    return TfrmFiltroPadrao::eventFilter(watched, event);
}

// --- Loading and closing -------------------------------------------------------------------------

void TFiltroContMatPrim::FormActivate(QObject* Sender) {
    // Fills the dialog from the last confirmed record. Whatever was typed or picked without being
    // confirmed is overwritten when this runs.
    TfrmFiltroPadrao::FormActivate(Sender);
    medDeIntervalo->setText(Filtro.NrOrcaEven.De);
    medAteIntervalo->setText(Filtro.NrOrcaEven.Ate);

    rbtTCliente->setChecked(Filtro.Cliente.Todos);
    stCliente = Filtro.Cliente.Lista;
    rbtLCliente->setChecked(!Filtro.Cliente.Todos);

    rbtTTipoServ->setChecked(Filtro.TipoServ.Todos);
    stTipoServ = Filtro.TipoServ.Lista;
    rbtLTipoServ->setChecked(!Filtro.TipoServ.Todos);

    rbtTTipoEven->setChecked(Filtro.TipoEven.Todos);
    stTipoEven = Filtro.TipoEven.Lista;
    rbtLTipoEven->setChecked(!Filtro.TipoEven.Todos);
}

void TFiltroContMatPrim::FormClose(QObject* Sender) {
    TfrmFiltroPadrao::FormClose(Sender);
    // Deletion waits for the event loop because a method of the dialog may still be running, as
    // sbtConfirmaClick is after it asks for the close.
    deleteLater();
}

// --- Interval ------------------------------------------------------------------------------------

void TFiltroContMatPrim::medDeIntervaloExit(QObject* Sender) {
    medDeIntervalo->setText(ore::host::Ajusta(medDeIntervalo->text(), 10));
    // Leaving the start field also overwrites the end, so a single quote takes one entry. For a
    // wider interval the end has to be entered after the start, and going back through the start
    // field replaces it.
    medAteIntervalo->setText(ore::host::Ajusta(medDeIntervalo->text(), 10));
}

void TFiltroContMatPrim::medAteIntervaloExit(QObject* Sender) {
    medAteIntervalo->setText(ore::host::Ajusta(medAteIntervalo->text(), 10));
}

// --- All or list ---------------------------------------------------------------------------------

void TFiltroContMatPrim::rbtTClienteClick(QObject* Sender) {
    // The codes already picked stay in stCliente when \"all\" is chosen, so returning to the list
    // finds them again. The service and event pairs work the same way.
    sbtCliente->setEnabled(!rbtTCliente->isChecked());
}

void TFiltroContMatPrim::rbtLClienteClick(QObject* Sender) {
    sbtCliente->setEnabled(rbtLCliente->isChecked());
}

void TFiltroContMatPrim::rbtTTipoServClick(QObject* Sender) {
    sbtTipoServ->setEnabled(!rbtTTipoServ->isChecked());
}

void TFiltroContMatPrim::rbtLTipoServClick(QObject* Sender) {
    sbtTipoServ->setEnabled(rbtLTipoServ->isChecked());
}

void TFiltroContMatPrim::rbtTTipoEvenClick(QObject* Sender) {
    // Reads the other button of the pair, unlike the two \"all\" handlers above. Qt has already
    // unchecked it when toggled arrives, so the search button is disabled just the same.
    sbtTipoEven->setEnabled(rbtLTipoEven->isChecked());
}

void TFiltroContMatPrim::rbtLTipoEvenClick(QObject* Sender) {
    sbtTipoEven->setEnabled(rbtLTipoEven->isChecked());
}

// F9 searches whether or not the search button is enabled; the key goes on to the radio button.
void TFiltroContMatPrim::rbtLClienteKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    // The search ignores its Sender, so the radio button can stand in for the search button.
    // Searching does not check the list button, and picked codes count as a filter only if it is
    // checked on confirmation.
    if (Key == Qt::Key_F9) sbtClienteClick(Sender);
}

void TFiltroContMatPrim::rbtLTipoServKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    if (Key == Qt::Key_F9) sbtTipoServClick(Sender);
}

void TFiltroContMatPrim::rbtLTipoEvenKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift) {
    if (Key == Qt::Key_F9) sbtTipoEvenClick(Sender);
}

// --- List searches -------------------------------------------------------------------------------

void TFiltroContMatPrim::Pesquisa(TADOIBQuery* qry, const QString& chaveVazia, QWidget* foco, DataSource* dts,
                                  const QString& campoChave, const QString& chaveTitulo, QString& lista) {
    // Shared by the three searches. The query is opened first because the empty test needs its
    // result, and an empty one brings a message with the focus directed to foco.
    qry->Open();
    if (qry->IsEmpty())
        ore::host::focusOnFailure(foco, [&] { ore::host::MensErro(msgPadrao->Msg(chaveVazia), true); });
    // The last argument is the caller's namespace-level string, passed on by reference, so picked
    // codes land straight in the working list and not yet in Filtro.
    ore::host::PesquisaLista(*dts, campoChave, msgPadrao->Msg(chaveTitulo), false, lista);
}

void TFiltroContMatPrim::sbtClienteClick(QObject* Sender) {
    Pesquisa(qryCliente, QStringLiteral("CLIE"), rbtLCliente, dtsCliente, QStringLiteral("CDCLIENTE"),
             QStringLiteral("CLIENTE"), stCliente);
}

void TFiltroContMatPrim::sbtTipoServClick(QObject* Sender) {
    Pesquisa(qryTipoServ, QStringLiteral("Serv"), rbtTTipoServ, dtsTipoServ, QStringLiteral("CDTPSERVEVEN"),
             QStringLiteral("TipoServ"), stTipoServ);
}

void TFiltroContMatPrim::sbtTipoEvenClick(QObject* Sender) {
    Pesquisa(qryTipoEvento, QStringLiteral("Even"), rbtLTipoEven, dtsTipoEvento,
             QStringLiteral("CDTIPOEVENTO"), QStringLiteral("EVENTO"), stTipoEven);
}

// The number is shown through the mask of the row's own person type.
void TFiltroContMatPrim::qryClienteNRINSJURCLIEGetText(Field& Sender, QString& Text, bool DisplayText) {
    // The person type is read from the dataset of the field being shown, so the mask follows the
    // row being drawn. This is why the hidden IDTPIJURCLIE field has to stay in the query.
    const QString tipo = Sender.dataSet().fieldByName(QStringLiteral("IDTPIJURCLIE")).asString();
    Text = ore::data::formatMaskText(ore::host::PictPess(tipo), Sender.asString());
}

// --- Confirmation ----------------------------------------------------------------------------------

void TFiltroContMatPrim::Vd_Lista() {
    // One row per group: its list button, its working codes and its message key. Pointers to the
    // strings are stored, so the check sees their current contents without copying them.
    const struct {
        QRadioButton* lista;
        const QString* codigos;
        const char* chave;
    } grupos[] = {{rbtLCliente, &stCliente, "LCliente"},
                  {rbtLTipoServ, &stTipoServ, "LTipoServ"},
                  {rbtLTipoEven, &stTipoEven, "LTipoEven"}};
    for (const auto& g : grupos) {
        // An empty list matters just while its button is checked. With rbtLCliente checked and
        // stCliente empty, the message asked for is LCliente; with \"all\" checked, the same empty
        // string passes.
        if (g.lista->isChecked() && ore::host::EmptyString(*g.codigos))
            ore::host::focusOnFailure(
                g.lista, [&] { ore::host::MensErro(msgPadrao->Msg(QString::fromLatin1(g.chave)), true); });
    }
}

void TFiltroContMatPrim::sbtConfirmaClick(QObject* Sender) {
    // Checked before the first write, so a check that ends in an exception leaves the previous
    // record whole.
    Vd_Lista();
    Filtro.Cliente.Todos = rbtTCliente->isChecked();
    Filtro.Cliente.Lista = stCliente;
    Filtro.TipoServ.Todos = rbtTTipoServ->isChecked();
    Filtro.TipoServ.Lista = stTipoServ;
    Filtro.TipoEven.Todos = rbtTTipoEven->isChecked();
    Filtro.TipoEven.Lista = stTipoEven;
    Filtro.NrOrcaEven.De = medDeIntervalo->text();
    Filtro.NrOrcaEven.Ate = medAteIntervalo->text();
    // The dialog leaves the screen before the retrieval it starts, so that the busy animation and
    // its messages are seen (and heard) in front; it is disposed of afterwards, whatever the end.
    requestClose(QDialog::Accepted);
    hide();
    // Called last, when all fields of the record are written. With no hook set, confirming just
    // stores the choices.
    if (AposConfirmar) AposConfirmar();
}

// --- Saved options -------------------------------------------------------------------------------

void TFiltroContMatPrim::btfSaveOpcClick(QObject* Sender) {
    // The codes are not held in any control, so they are added to the options by hand, before the
    // base handler runs.
    setOptionValue(QStringLiteral("stCliente"), stCliente);
    setOptionValue(QStringLiteral("stTipoEven"), stTipoEven);
    setOptionValue(QStringLiteral("stTipoServ"), stTipoServ);
    TfrmFiltroPadrao::btfSaveOpcClick(Sender);
}

void TFiltroContMatPrim::btfLoadOpcClick(QObject* Sender) {
    TfrmFiltroPadrao::btfLoadOpcClick(Sender);
    // Read after the base handler, the reverse of the order used for saving. The codes reach the
    // working strings alone; Filtro keeps its values until the choice is confirmed.
    stCliente = optionValue(QStringLiteral("stCliente"));
    stTipoEven = optionValue(QStringLiteral("stTipoEven"));
    stTipoServ = optionValue(QStringLiteral("stTipoServ"));
}

// --- Unit entry ----------------------------------------------------------------------------------

void CriaFiltroContMatPrim() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guarded pointer becomes null by itself when the dialog is destroyed, which lets the
    // cleanup below tell whether there is still something to delete.
    QPointer<TFiltroContMatPrim> dialogo = new TFiltroContMatPrim(ore::host::dialogOwner());
    FiltroContMatPrim = dialogo;
    // The pointer is the normal one while the person works in the dialog.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // A destructor does the cleanup so that it also runs if the modal call throws. Two cursors
    // were pushed, wait and then arrow, so two must be popped.
    struct Restaura {
        QPointer<TFiltroContMatPrim>& d;
        ~Restaura() {
            // Removes the arrow and brings the wait cursor back while the dialog is dealt with;
            // the second restore returns the cursor that was there before the call. Asking for
            // deferred deletion again after FormClose has no further effect.
            QApplication::restoreOverrideCursor();
            // A dialog that never came to close (not shown) must not stay behind.
            if (d) d->deleteLater();
            QApplication::restoreOverrideCursor();
        }
    } restaura{dialogo};
    ore::host::hostUi().runModal(*dialogo);
}

void Initialization() {
    // Resets the pointer and the working lists but not Filtro, from which FormActivate refills
    // those lists at the next opening.
    FiltroContMatPrim = nullptr;
    stCliente.clear();
    stTipoServ.clear();
    stTipoEven.clear();
}

void Finalization() {
    // Deletes a dialog that still exists; deleting null does nothing. Qt drops a pending deferred
    // deletion when the object is destroyed, so an earlier deleteLater does not delete it twice.
    delete FiltroContMatPrim;
    FiltroContMatPrim = nullptr;
    stCliente = QString();
    stTipoServ = QString();
    stTipoEven = QString();
}

}  // namespace Cli_ORE08101
