/*
 * Builds rows in memory as lists of variants and writes them in bulk, leaving alone those whose
 * key is already stored. Every public function opens one write transaction and hands it to the
 * helpers through a Seeder; seedDemo goes from branches, clients and kinds through products and
 * stock to the quotes that name them. seedSize and seedVaried share one quote generator and differ
 * in number prefix and quantities. Both use the clients, products and kinds that seedDemo writes,
 * and seedCatalog places its materials in a warehouse of the demo, so seedDemo has to come first.
 * Stock, item and composition quantities are whole thousandths.
 */
#include "server/seed/seed.h"

#include "server/db/database.h"

#include <QDate>
#include <QString>
#include <algorithm>

namespace ore::server {

namespace {

// Appends one check digit per weight list: digits times weights are summed, and the remainder by
// 11 gives 0 when it is below 2, otherwise 11 minus the remainder. The base must hold ASCII
// digits, at least as many as the first list has weights. For 123456789 the first sum is 210,
// remainder 1, digit 0; the second is 255, remainder 2, digit 9.
QString withCheckDigits(const QString& base, const QList<QList<int>>& weights) {
    QString out = base;
    for (const QList<int>& w : weights) {
        int sum = 0;
        // Reads from out and not from base: the second list is one weight longer and so takes in
        // the digit that the first pass has just appended.
        for (int i = 0; i < w.size(); ++i) sum += (out[i].unicode() - '0') * w[i];
        const int r = sum % 11;
        out += QChar(u'0' + (r < 2 ? 0 : 11 - r));
    }
    return out;
}

QString cpf(const QString& nineDigits) {
    return withCheckDigits(nineDigits, {{10, 9, 8, 7, 6, 5, 4, 3, 2}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}});
}

// The weights count 2 to 9 from the right and start over. For 112223330001 the first sum is 102,
// remainder 3, digit 8; the second is 120, remainder 10, digit 1, which gives 11222333000181.
QString cnpj(const QString& twelveDigits) {
    return withCheckDigits(twelveDigits,
                           {{5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}});
}

// ISO text sorts in date order, which lets quoteWhere compare DTEVENTO with plain text bounds.
QString date(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// Keeps a reference to the open transaction, so it must not outlive the transact callback that
// created it.
struct Seeder {
    Transaction& tx;

    // Inserts the rows into a table and skips those whose key exists, without updating them: a
    // changed value in this file does not reach a database that was seeded before. The key columns
    // must be covered by a unique constraint, or the ON CONFLICT clause is an error. Table and
    // column names go into the SQL as they are; the values travel as parameters.
    void put(const char* table, const QStringList& keys, const QStringList& values,
             const QList<QVariantList>& rows) {
        QList<Params> converted;
        converted.reserve(rows.size());
        for (const QVariantList& r : rows) converted.append(Params(r));
        // Fixes the column order, keys first: every row has to list its values in this same order,
        // since nothing matches them by name.
        const QStringList columns = keys + values;
        tx.insertRows(QStringLiteral("INSERT INTO %1 (%2)").arg(QLatin1String(table), columns.join(u", ")),
                      int(columns.size()), converted,
                      QStringLiteral("ON CONFLICT (%1) DO NOTHING").arg(keys.join(u", ")));
    }
    // Quote heads (branch, number, client, date, time, situation, origin, service, event, guests) and
    // their items (branch, number, item, product, quantity).
    void putQuotes(const QList<QVariantList>& heads, const QList<QVariantList>& items) {
        // Heads go in before their items. As both tables skip existing keys, a quote that is
        // already stored keeps its old head, and only item numbers it lacks are added.
        put("ORCAEVENTO", {"CDFILIAL", "NRORCAEVENTO"},
            {"CDCLIENTE", "DTEVENTO", "HORAEVENTO", "IDSITUORCEVE", "IDTPORCAEVEN", "CDTPSERVEVEN",
             "CDTIPOEVENTO", "QTCONVORCEVE"},
            heads);
        put("ITORCAEVENTO", {"CDFILIAL", "NRORCAEVENTO", "NRITORCAEVE"}, {"CDPRODUTO", "QTITEMORCEVE"},
            items);
    }
};

// Quantities below are in thousandths (1 kg = 1000).
struct Item {
    const char* product;
    qint64 qty;
};

// The branches, the places and the clients with their addresses.
void seedPlaces(Seeder& s) {
    // Codes are stored at full width because normalizeBranch pads what a caller sends to four
    // digits: "1" finds "0001" only in this form.
    s.put("FILIAL", {"CDFILIAL"}, {"NMFILIAL"},
          {{"0001", "Matriz - São Paulo"}, {"0002", "Filial Campinas"}, {"0003", "Filial Santos"}});
    s.put("PAIS", {"CDPAIS"}, {"NMPAIS"}, {{"1058", "Brasil"}});
    s.put("MUNICIPIO", {"CDPAIS", "SGESTADO", "CDMUNICIPIO"}, {"NMMUNICIPIO"},
          {{"1058", "SP", "3550308", "São Paulo"},
           {"1058", "SP", "3509502", "Campinas"},
           {"1058", "SP", "3548500", "Santos"},
           {"1058", "RJ", "3304557", "Rio de Janeiro"}});
    // The second column decides the document number: F rows carry an 11-digit cpf, J rows a
    // 14-digit cnpj, both with check digits computed here.
    s.put("CLIENTE", {"CDCLIENTE"}, {"IDTPIJURCLIE", "NRINSJURCLIE", "NMFANTCLIE", "NMRAZSOCCLIE"},
          {{"000001", "F", cpf("123456789"), "Ana Paula Souza", "Ana Paula de Souza"},
           {"000002", "F", cpf("987654321"), "Carlos Eduardo Lima", "Carlos Eduardo Pereira Lima"},
           {"000003", "F", cpf("456123789"), "Mariana Costa", "Mariana Alves Costa"},
           {"000004", "J", cnpj("112223330001"), "Buffet Estrela", "Estrela Eventos e Buffet Ltda."},
           {"000005", "J", cnpj("456789120001"), "TechSul Sistemas", "TechSul Sistemas de Informação S.A."},
           {"000006", "J", cnpj("778899000001"), "Colégio Horizonte", "Associação Educacional Horizonte"}});
    // The address type is part of the key, so a client can have one address per type: 000004 has
    // both P and C, the others only P.
    s.put("ENDECLIE", {"CDCLIENTE", "IDTPENDECLIE"}, {"CDPAIS", "SGESTADO", "CDMUNICIPIO", "DSENDECLIE"},
          {{"000001", "P", "1058", "SP", "3550308", "Rua das Acácias, 120 - Moema"},
           {"000002", "P", "1058", "SP", "3509502", "Av. Norte-Sul, 1500 - Cambuí"},
           {"000003", "P", "1058", "RJ", "3304557", "Rua Voluntários da Pátria, 45 - Botafogo"},
           {"000004", "P", "1058", "SP", "3550308", "Av. Paulista, 2000 - Bela Vista"},
           {"000004", "C", "1058", "SP", "3548500", "Rua XV de Novembro, 80 - Centro"},
           {"000005", "P", "1058", "SP", "3509502", "Rod. Dom Pedro I, km 140 - Techno Park"},
           {"000006", "P", "1058", "SP", "3548500", "Av. Ana Costa, 300 - Gonzaga"}});
}

// The kinds of service and event, and the withdrawal type of the branches.
void seedKinds(Seeder& s) {
    // The quotes refer to these codes, both in kDemoQuotes and in the arrays of
    // putGeneratedQuotes; a code renamed here has to change there too.
    s.put("TIPOSERVEVEN", {"CDTPSERVEVEN"}, {"NMTPSERVEVEN"},
          {{"BUF", "Bufê completo"}, {"COF", "Coffee break"}, {"COQ", "Coquetel"}, {"JAN", "Jantar"}});
    s.put("TIPOEVENTO", {"CDTIPOEVENTO"}, {"NMTIPOEVENTO"},
          {{"ANI", "Aniversário"},
           {"BAT", "Batizado"},
           {"CAS", "Casamento"},
           {"COR", "Evento corporativo"},
           {"FOR", "Formatura"}});
    // The withdrawal type is set up for 0001 and 0002 only: 0003 shows the screen's message.
    s.put("PARAMORCA", {"CDFILIAL"}, {"CDTIPORETI"}, {{"0001", "001"}, {"0002", "001"}});
}

// The products, from finished ones down to raw materials, and their compositions.
void seedCatalogue(Seeder& s) {
    // IDTPPROD steers the composition walk: F is replaced by its parts, while M ends the descent
    // even where, as with M100, the product has parts of its own. P006 and M110 are the two
    // inactive rows (IDATIVO N).
    s.put("PRODUTO", {"CDPRODUTO"}, {"CDARVPROD", "NMPRODUTO", "SGUNIDADE", "IDTPPROD", "IDATIVO", "VRCUSTO"},
          {// finished products (cost per unit in thousandths of real)
           {"P001", "1.01.001", "Bolo de chocolate", "un", "A", "S", 45000},
           {"P002", "1.01.002", "Torta de limão", "un", "A", "S", 38000},
           {"P003", "1.02.001", "Salgados sortidos (cento)", "un", "A", "S", 52000},
           {"P004", "1.03.001", "Suco de laranja (jarra 2 L)", "un", "A", "S", 9000},
           {"P005", "1.04.001", "Docinhos finos (cento)", "un", "A", "S", 60000},
           {"P006", "1.05.001", "Cesta de frutas", "un", "A", "N", 30000},
           // semi-finished, stocked, with a composition of its own
           {"M100", "2.01.001", "Massa de chocolate", "kg", "M", "S", 18000},
           // formula, never stocked: exploded in place
           {"F200", "2.02.001", "Cobertura de brigadeiro", "kg", "F", "S", 0},
           // raw materials
           {"M101", "3.01.001", "Farinha de trigo", "kg", "M", "S", 4500},
           {"M102", "3.01.002", "Açúcar refinado", "kg", "M", "S", 4200},
           {"M103", "3.01.003", "Manteiga", "kg", "M", "S", 42000},
           {"M104", "3.02.001", "Limão", "un", "M", "S", 500},
           {"M105", "3.01.004", "Leite condensado", "kg", "M", "S", 16000},
           {"M106", "3.03.001", "Óleo de soja", "L", "M", "S", 8000},
           {"M107", "3.04.001", "Frango desfiado", "kg", "M", "S", 28000},
           {"M108", "3.01.005", "Fermento biológico", "g", "M", "S", 60},
           {"M109", "3.02.002", "Laranja", "kg", "M", "S", 3500},
           {"M110", "3.03.002", "Xarope de açúcar", "L", "M", "N", 9000},
           {"M111", "3.01.006", "Chocolate meio amargo", "kg", "M", "S", 55000},
           {"M112", "3.05.001", "Forminhas de papel", "un", "M", "S", 50},
           {"M113", "3.02.003", "Ovos", "un", "M", "S", 700},
           {"M114", "3.01.007", "Cacau em pó", "kg", "M", "S", 48000}});
    // QTCOMPONENTE is the amount for one unit of the product, in thousandths of the component's
    // unit. Three cakes (P001, 3000) need 3000 * 800 / 1000 = 2400 of M100, that is 2.4 kg, and
    // 900 of F200; the 900 of F200 in turn need 900 * 790 / 1000 = 711 of M105. NRSEQPROD orders
    // the parts and is part of the key.
    s.put("COMPPROD", {"CDPRODUTO", "NRSEQPROD"}, {"CDCOMPONENTE", "QTCOMPONENTE"},
          {{"P001", 1, "M100", 800},
           {"P001", 2, "F200", 300},
           {"P002", 1, "M101", 250},
           {"P002", 2, "M102", 150},
           {"P002", 3, "M103", 100},
           {"P002", 4, "M104", 6000},
           {"P002", 5, "M105", 395},
           {"P003", 1, "M106", 500},
           {"P003", 2, "M101", 1000},
           {"P003", 3, "M107", 800},
           {"P003", 4, "M108", 20000},
           {"P004", 1, "M109", 2500},
           {"P004", 2, "M110", 200},
           {"P005", 1, "M111", 1200},
           {"P005", 2, "M112", 100000},
           {"P006", 1, "M109", 3000},
           // second level
           {"M100", 1, "M101", 500},
           {"M100", 2, "M102", 300},
           {"M100", 3, "M113", 4000},
           {"M100", 4, "M114", 100},
           {"F200", 1, "M105", 790},
           {"F200", 2, "M114", 100},
           {"F200", 3, "M103", 50}});
}

// The warehouses of every branch and the stock in them.
void seedStock(Seeder& s) {
    // The places come from one template per branch, so the local codes SEC, FRI and ACA used
    // further down exist in warehouse 01 of all three branches.
    QList<QVariantList> almox, locals;
    for (const char* b : {"0001", "0002", "0003"}) {
        almox.append({b, "01", "Almoxarifado central"});
        locals.append({b, "01", "SEC", "Prateleiras de secos"});
        locals.append({b, "01", "FRI", "Câmara fria"});
        locals.append({b, "01", "ACA", "Produtos acabados"});
    }
    s.put("ALMOXARIFADO", {"CDFILIAL", "CDALMOX"}, {"DSALMOXARIFE"}, almox);
    s.put("LOCALESTOQ", {"CDFILIAL", "CDALMOX", "CDLOCAL"}, {"DSLOCALESTOQ"}, locals);

    // Stock of 0001: one withdrawal over its quotes meets every outcome -- enough (most), partial (M106),
    // none (M107), completed from composition (M100), no warehouse (M112), inactive (M110).
    struct Place {
        const char* product;
        const char* local;
        // Stock at 0001, where shortages are staged on purpose; the next field is the stock at the
        // other two branches, mostly ample.
        qint64 qty0001;
        qint64 qtyOther;
    };
    // P005 and M112 are left out because every entry gets a place at all three branches, and these
    // two must have none at 0001. The loop below adds them for the others.
    const Place places[] = {{"P001", "ACA", 0, 0},           {"P002", "ACA", 0, 0},
                            {"P003", "ACA", 0, 0},           {"P004", "ACA", 0, 0},
                            {"P006", "ACA", 0, 0},           {"M100", "FRI", 500, 20000},
                            {"M101", "SEC", 200000, 200000}, {"M102", "SEC", 150000, 150000},
                            {"M103", "FRI", 40000, 40000},   {"M104", "FRI", 500000, 500000},
                            {"M105", "SEC", 80000, 80000},   {"M106", "SEC", 300, 50000},
                            {"M107", "FRI", 0, 30000},       {"M108", "SEC", 2000000, 2000000},
                            {"M109", "FRI", 200000, 200000}, {"M110", "SEC", 10000, 10000},
                            {"M111", "SEC", 60000, 60000},   {"M113", "FRI", 600000, 600000},
                            {"M114", "SEC", 30000, 30000}};
    QList<QVariantList> where, stock;
    for (const char* b : {"0001", "0002", "0003"}) {
        const bool main = QLatin1String(b) == QLatin1String("0001");
        for (const Place& p : places) {
            where.append({b, p.product, "01", p.local});
            // The low numbers at 0001 are set against the demo quotes: quote 0000000101 alone
            // needs 2400 of M100 with 500 in stock, 1000 of M106 with 300, and 1600 of M107 with
            // none. Raising them, or shrinking the quotes, can make a staged outcome disappear.
            stock.append({b, "01", p.local, p.product, main ? p.qty0001 : p.qtyOther});
        }
        // Outside 0001 the paper cups and the sweets have a place too.
        if (!main) {
            where.append({b, "M112", "01", "SEC"});
            stock.append({b, "01", "SEC", "M112", 5000000});
            where.append({b, "P005", "01", "ACA"});
            stock.append({b, "01", "ACA", "P005", 0});
        }
    }
    // The key is branch and product, so a product has at most one place per branch; loadProducts
    // counts on that when it keeps one row per product.
    s.put("PRODALMOX", {"CDFILIAL", "CDPRODUTO"}, {"CDALMOX", "CDLOCAL"}, where);
    s.put("ESTOQUE", {"CDFILIAL", "CDALMOX", "CDLOCAL", "CDPRODUTO"}, {"QTESTOQUE"}, stock);
}

// Quotes over the coming four weeks: every situation and both origins at 0001, a few elsewhere.
struct Quote {
    const char* branch;
    const char* number;
    // Days added to the `today` given to seedDemo; all are positive, so the events lie ahead of
    // it.
    int day;
    const char* client;
    // Written as one-character text; the demo quotes of 0001 cover '1' to '6'.
    char situation;
    char origin;
    const char* service;
    const char* event;
    int guests;
    const char* hour;
    // The position in the list becomes the item number, counted from 1. Inserting in the middle
    // renumbers the items after it, which a database seeded before would not follow.
    QList<Item> items;
};
// Branch and number form the key and stay fixed while the dates move with `today`. A second load
// on a later day therefore finds the quotes already there and keeps their first dates.
const Quote kDemoQuotes[] = {
    {"0001",
     "0000000101",
     1,
     "000001",
     '2',
     'O',
     "BUF",
     "CAS",
     150,
     "19:30",
     {{"P001", 3000}, {"P002", 2000}, {"P003", 2000}, {"P004", 10000}, {"P005", 2000}}},
    {"0001",
     "0000000102",
     2,
     "000004",
     '1',
     'E',
     "COF",
     "COR",
     60,
     "09:00",
     {{"P003", 1000}, {"P004", 6000}}},
    {"0001",
     "0000000103",
     4,
     "000002",
     '3',
     'O',
     "COQ",
     "ANI",
     80,
     "20:00",
     {{"P001", 2000}, {"P002", 1000}}},
    {"0001",
     "0000000104",
     7,
     "000005",
     '4',
     'E',
     "BUF",
     "COR",
     200,
     "12:00",
     {{"P002", 3000}, {"P003", 4000}, {"P006", 2000}}},
    {"0001",
     "0000000105",
     10,
     "000003",
     '5',
     'O',
     "JAN",
     "BAT",
     40,
     "13:00",
     {{"P001", 1000}, {"P004", 4000}}},
    {"0001",
     "0000000106",
     14,
     "000006",
     '6',
     'E',
     "BUF",
     "FOR",
     300,
     "21:00",
     {{"P001", 5000}, {"P003", 6000}, {"P005", 3000}}},
    {"0001", "0000000107", 18, "000001", '2', 'E', "COQ", "ANI", 90, "18:00", {{"P002", 2000}}},
    {"0001",
     "0000000108",
     24,
     "000004",
     '1',
     'O',
     "COF",
     "COR",
     120,
     "15:00",
     {{"P003", 2000}, {"P004", 8000}}},
    {"0002",
     "0000000201",
     3,
     "000002",
     '2',
     'O',
     "BUF",
     "CAS",
     180,
     "19:00",
     {{"P001", 4000}, {"P003", 3000}}},
    {"0002",
     "0000000202",
     9,
     "000005",
     '1',
     'E',
     "COF",
     "COR",
     50,
     "10:00",
     {{"P004", 5000}, {"P005", 1000}}},
    {"0002", "0000000203", 16, "000003", '3', 'O', "JAN", "ANI", 30, "20:30", {{"P002", 2000}}},
    {"0003",
     "0000000301",
     5,
     "000006",
     '2',
     'O',
     "BUF",
     "FOR",
     250,
     "22:00",
     {{"P001", 3000}, {"P003", 5000}}},
    {"0003",
     "0000000302",
     12,
     "000001",
     '1',
     'E',
     "COQ",
     "BAT",
     60,
     "11:00",
     {{"P002", 1000}, {"P004", 3000}}},
};

void seedQuotes(Seeder& s, const QDate& today) {
    QList<QVariantList> heads, items;
    for (const Quote& q : kDemoQuotes) {
        // The two chars are turned into QString so that they are bound as text and not as a
        // number.
        heads.append({q.branch, q.number, q.client, date(today.addDays(q.day)), q.hour,
                      QString(QChar(q.situation)), QString(QChar(q.origin)), q.service, q.event, q.guests});
        int n = 0;
        for (const Item& i : q.items) items.append({q.branch, q.number, ++n, i.product, i.qty});
    }
    s.putQuotes(heads, items);
}

}  // namespace

void seedDemo(Database& db, const QDate& today) {
    // One transaction covers the whole demo, so a failure midway does not commit half of it. The
    // order runs from the rows that are referred to towards those that refer to them, with the
    // quotes after clients, kinds and products.
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        Seeder s{tx};
        seedPlaces(s);
        seedKinds(s);
        seedCatalogue(s);
        seedStock(s);
        seedQuotes(s, today);
        s.put("OPERADOR", {"CDOPERADOR"}, {"NMOPERADOR"}, {{"DEMO", "Operador de demonstração"}});
    });
}

namespace {

// count quotes of branch 0001 over the next 60 days, numbered from prefix, three items each; qty(i, k)
// is the quantity of item k of quote i, in thousandths.
template <class Qty>
void putGeneratedQuotes(Seeder& s, int count, const QDate& today, char prefix, Qty qty) {
    // The codes repeat those of seedDemo and are not looked up here. The array lengths 6, 4, 5 and
    // 4 appear again as the moduli below and must change together with them.
    static const char* const clients[] = {"000001", "000002", "000003", "000004", "000005", "000006"};
    static const char* const services[] = {"BUF", "COF", "COQ", "JAN"};
    static const char* const events[] = {"ANI", "BAT", "CAS", "COR", "FOR"};
    static const char* const products[] = {"P001", "P002", "P003", "P004"};
    QList<QVariantList> heads, items;
    heads.reserve(count);
    items.reserve(count * 3);
    for (int i = 0; i < count; ++i) {
        // One prefix character and nine padded digits make the ten that normalizeQuote expects:
        // prefix '9' and i = 0 give 9000000001. The prefix keeps the generated sets apart from
        // each other and from the demo quotes, which start with 0. A rerun with a higher count
        // adds only the numbers not yet stored.
        const QString number =
            QStringLiteral("%1%2").arg(QLatin1Char(prefix)).arg(i + 1, 9, 10, QLatin1Char('0'));
        // Everything cycles with i: dates run from tomorrow (i = 0) to day 60 (i = 59) and start
        // over. Client and situation share the modulus 6, so a client keeps the same situation in
        // all its generated quotes (000001 has 1), and odd situations come with origin O, even
        // ones with E.
        heads.append({"0001", number, clients[i % 6], date(today.addDays(1 + i % 60)), "19:00",
                      QString::number(1 + i % 6), i % 2 ? "E" : "O", services[i % 4], events[i % 5],
                      50 + i % 250});
        // Three consecutive entries out of four products cannot repeat, so a quote has three
        // different ones: i = 3 takes P004, P001 and P002.
        for (int k = 0; k < 3; ++k) items.append({"0001", number, k + 1, products[(i + k) % 4], qty(i, k)});
    }
    s.putQuotes(heads, items);
}

}  // namespace

void seedSize(Database& db, int count, const QDate& today) {
    if (count <= 0) return;
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        Seeder s{tx};
        // Quantities go from 1000 to 5000. Product and quantity both follow i + k, with periods 4
        // and 5, so there are at most 20 distinct pairs whatever the count, and the composition
        // walk, done once per pair, stays small.
        putGeneratedQuotes(s, count, today, '9',
                           [](int i, int k) { return qint64(1000 * (1 + (i + k) % 5)); });
    });
}

void seedVaried(Database& db, int count, const QDate& today) {
    if (count <= 0) return;
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        Seeder s{tx};
        // 1.001, 1.002, ... kg: every item a tree of its own.
        putGeneratedQuotes(s, count, today, '8', [](int i, int k) { return qint64(1000 + 3 * i + k + 1); });
        // Gives every product placed at 0001 a stock row, at zero if it had none, since the UPDATE
        // that follows can only raise rows that exist. Products without a place there, such as
        // M112, get none from this.
        tx.exec(QStringLiteral(
                    "INSERT INTO ESTOQUE (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE)"
                    " SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, 0 FROM PRODALMOX WHERE CDFILIAL = ?"
                    " ON CONFLICT (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO) DO NOTHING"),
                {"0001"});
        // Overwrites all stock of 0001 with 10^12 thousandths, a thousand million units. The
        // shortages that seedStock stages at this branch are gone afterwards.
        tx.exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = ? WHERE CDFILIAL = ?"),
                {qint64(1000000000000), "0001"});
    });
}

void seedCatalog(Database& db, int products, int compositions) {
    if (products <= 0) return;
    // 1000 products split into 200 finished, 40 formulas and 760 materials. The minimum of one
    // each keeps the divisions and moduli below away from zero, so a request for 1 product still
    // writes 3.
    const int finished = std::max(1, products / 5);
    const int formulas = std::max(1, products / 25);
    const int materials = std::max(1, products - finished - formulas);
    // The kind letter equals the IDTPPROD of the row, and the leading C keeps the codes apart from
    // the demo products: kind A with n = 0 gives CA000001.
    const auto code = [](char kind, int n) {
        return QStringLiteral("C%1%2").arg(QLatin1Char(kind)).arg(n + 1, 6, 10, QLatin1Char('0'));
    };
    db.transact(Database::Mode::Write, [&](Transaction& tx) {
        Seeder s{tx};
        QList<QVariantList> rows, places, stock;
        for (int i = 0; i < finished; ++i)
            rows.append({code('A', i), QStringLiteral("7.%1").arg(i), QStringLiteral("Produto %1").arg(i + 1),
                         "un", "A", "S", 10000});
        for (int i = 0; i < formulas; ++i)
            rows.append({code('F', i), QStringLiteral("8.%1").arg(i), QStringLiteral("Fórmula %1").arg(i + 1),
                         "kg", "F", "S", 0});
        for (int i = 0; i < materials; ++i) {
            const QString c = code('M', i);
            rows.append({c, QStringLiteral("9.%1").arg(i), QStringLiteral("Insumo %1").arg(i + 1), "kg", "M",
                         "S", 1000});
            // Only materials get a place and stock, 1000 kg each. Warehouse 01 and local SEC are
            // rows that seedStock writes.
            places.append({"0001", c, "01", "SEC"});
            stock.append({"0001", "01", "SEC", c, qint64(1000000)});
        }
        s.put("PRODUTO", {"CDPRODUTO"},
              {"CDARVPROD", "NMPRODUTO", "SGUNIDADE", "IDTPPROD", "IDATIVO", "VRCUSTO"}, rows);
        s.put("PRODALMOX", {"CDFILIAL", "CDPRODUTO"}, {"CDALMOX", "CDLOCAL"}, places);
        s.put("ESTOQUE", {"CDFILIAL", "CDALMOX", "CDLOCAL", "CDPRODUTO"}, {"QTESTOQUE"}, stock);

        // Three quarters of the rows compose the finished products (of materials and formulas), the rest
        // the formulas (of materials only, so no tree loops).
        const int perFinished = std::max(1, compositions * 3 / 4 / finished);
        const int perFormula = std::max(1, (compositions - perFinished * finished) / formulas);
        QList<QVariantList> parts;
        parts.reserve(compositions);
        for (int i = 0; i < finished; ++i)
            for (int k = 0; k < perFinished; ++k) {
                // Runs on across products, so neighbours take different stretches of the materials
                // instead of all sharing the first few.
                const int n = i * perFinished + k;
                // Every tenth part is a formula: with 15 parts only k = 9 is one. Below ten parts
                // per product no finished product uses a formula and the trees have a single
                // level.
                parts.append({code('A', i), k + 1,
                              k % 10 == 9 ? code('F', n % formulas) : code('M', n % materials),
                              qint64(100 + n % 900)});
            }
        for (int i = 0; i < formulas; ++i)
            for (int k = 0; k < perFormula; ++k)
                parts.append({code('F', i), k + 1, code('M', (i * perFormula + k * 7) % materials),
                              qint64(50 + k % 400)});
        // The key is product and sequence number, so a component that the modulo brings up twice
        // in one product makes two rows and no conflict.
        s.put("COMPPROD", {"CDPRODUTO", "NRSEQPROD"}, {"CDCOMPONENTE", "QTCOMPONENTE"}, parts);
    });
}

}  // namespace ore::server
