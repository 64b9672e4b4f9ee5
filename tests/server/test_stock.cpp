// The stock rules, called directly on the library over a real database (SQLite here; the "pg." variant of
// each case runs the same on a database of its own in the PostgreSQL test cluster).

#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/seed/seed.h"
#include "server/stock/dispatch.h"
#include "server/stock/stock.h"
#include "testserver.h"

#include <data/datapacket.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <QDate>
#include <QSqlQuery>
#include <QSqlRecord>
#include <list>
#include <map>

using namespace ore::server;
using ore::data::DataPacket;
using ore::data::FieldKind;
using ore::data::LogEntry;
using ore::test::TestDatabase;
using testing::HasSubstr;

namespace {

const QDate kToday = QDate::currentDate();

QDateTime day(int offset, int hour = 0) {
    return QDateTime(kToday.addDays(offset), QTime(hour, 0));
}

QuoteFilter period(const QString& branch, int from, int to) {
    QuoteFilter f;
    f.branch = branch;
    f.dateFrom = day(from);
    f.dateTo = day(to);
    return f;
}

int col(const DataPacket& p, const char* name) {
    const int i = p.fieldIndex(QString::fromLatin1(name));
    EXPECT_GE(i, 0) << name;
    return i;
}

QVariant val(const DataPacket& p, int row, const char* name) {
    return p.value(row, col(p, name));
}

QStringList column(const DataPacket& p, const char* name) {
    QStringList out;
    for (int r = 0; r < p.rowCount(); ++r) out << val(p, r, name).toString();
    return out;
}

// The row whose fields have these values.
int findRow(const DataPacket& p, std::initializer_list<std::pair<const char*, QString>> match) {
    for (int r = 0; r < p.rowCount(); ++r) {
        bool all = true;
        for (const auto& [f, v] : match) all = all && val(p, r, f).toString() == v;
        if (all) return r;
    }
    return -1;
}

DataPacket packetOf(const QVariant& v) {
    return v.value<DataPacket>();
}

class StockTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const QString skip = ore::test::engineSkipReason(); !skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        tdb = std::make_unique<TestDatabase>();
        initial = stockTable();
    }

    Database& db() { return tdb->database(); }

    template <class... Args>
    qint64 scalar(const QString& sql, const QVariantList& binds = {}) {
        return db().transact(Database::Mode::Read, [&](Transaction& tx) {
            auto q = tx.exec(sql, binds);
            return q.next() ? q.value(0).toLongLong() : qint64(-1);
        });
    }

    void exec(const QString& sql, const QVariantList& binds = {}) {
        db().transact(Database::Mode::Write, [&](Transaction& tx) { tx.exec(sql, binds); });
    }

    qint64 stock(const QString& branch, const QString& product) {
        return scalar(
            QStringLiteral(
                "SELECT COALESCE(SUM(QTESTOQUE), 0) FROM ESTOQUE WHERE CDFILIAL = ? AND CDPRODUTO = ?"),
            {branch, product});
    }

    std::map<QString, qint64> stockTable() {
        return db().transact(Database::Mode::Read, [&](Transaction& tx) {
            std::map<QString, qint64> out;
            auto q = tx.exec(
                QStringLiteral("SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, QTESTOQUE FROM ESTOQUE"));
            while (q.next())
                out[q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString() + '/' +
                    q.value(3).toString()] = q.value(4).toLongLong();
            return out;
        });
    }

    // Every stock row changed by exactly what the ledger says, and never went below zero.
    void expectLedgerExplainsStock() {
        const auto now = stockTable();
        const auto ledger = db().transact(Database::Mode::Read, [&](Transaction& tx) {
            std::map<QString, qint64> out;
            auto q = tx.exec(
                QStringLiteral("SELECT CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO, SUM(QTLANCESTQ) FROM LANCESTQ "
                               "GROUP BY CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO"));
            while (q.next())
                out[q.value(0).toString() + '/' + q.value(1).toString() + '/' + q.value(2).toString() + '/' +
                    q.value(3).toString()] = q.value(4).toLongLong();
            return out;
        });
        for (const auto& [key, qty] : now) {
            const qint64 before = initial.count(key) ? initial.at(key) : 0;
            const qint64 moved = ledger.count(key) ? ledger.at(key) : 0;
            EXPECT_EQ(qty - before, moved) << key.toStdString();
            EXPECT_GE(qty, 0) << key.toStdString();
        }
    }

    QVariantList retrieve(const QuoteFilter& f) { return stock::getOrcaEvento(db(), ctx, f); }
    DataPacket quotes(const QuoteFilter& f) { return packetOf(retrieve(f)[0]); }
    DataPacket products(const QuoteFilter& f) { return packetOf(retrieve(f)[1]); }
    DataPacket materials(const QuoteFilter& f) { return stock::getMateriaPrima(db(), ctx, f); }

    QVariantList withdraw(const QuoteFilter& f) {
        return stock::getRetEst(db(), ctx, quotes(f), materials(f), f.branch);
    }

    CallContext ctx{QStringLiteral("DEMO"), {}};
    std::unique_ptr<TestDatabase> tdb;
    std::map<QString, qint64> initial;
};

#define EXPECT_RPC_ERROR(stmt, expectedCode, text)                              \
    do {                                                                        \
        try {                                                                   \
            stmt;                                                               \
            ADD_FAILURE() << "no error from " #stmt;                            \
        } catch (const RpcError& e) {                                           \
            EXPECT_EQ(e.code, expectedCode) << e.message.toStdString();         \
            EXPECT_THAT(e.message.toStdString(), HasSubstr(std::string(text))); \
        }                                                                       \
    } while (0)

// ---------------------------------------------------------------------------------------------------
// Database addresses

TEST(DbUrlTest, ReadsBothEnginesAndNeverShowsThePassword) {
    struct Case {
        const char* url;
        Dialect::Engine engine;
        const char* user;
        const char* password;
        const char* host;
        int port;
        const char* db;
        const char* redacted;
    };
    const Case cases[] = {
        {"sqlite:/var/lib/ore/ore.db", Dialect::Engine::Sqlite, "", "", "", 5432, "",
         "sqlite:/var/lib/ore/ore.db"},
        {"postgresql://ore:s%40cr3t@db.local:5433/estoque", Dialect::Engine::Postgres, "ore", "s@cr3t",
         "db.local", 5433, "estoque", "postgresql://ore:***@db.local:5433/estoque"},
        {"postgresql://postgres@/ore_t1?host=/tmp/ore-pg-1", Dialect::Engine::Postgres, "postgres", "",
         "/tmp/ore-pg-1", 5432, "ore_t1", "postgresql://postgres@:5432/ore_t1?host=/tmp/ore-pg-1"},
        {"postgresql://u@/d?host=/run/pg&port=6000", Dialect::Engine::Postgres, "u", "", "/run/pg", 6000, "d",
         "postgresql://u@:6000/d?host=/run/pg"},
        {"postgres://localhost/d", Dialect::Engine::Postgres, "", "", "localhost", 5432, "d",
         "postgresql://localhost:5432/d"},
        // The user as a query item, as libpq reads it (the host's look-ups and the server share this
        // reading).
        {"postgresql:///estoque?host=/run/pg&user=ore", Dialect::Engine::Postgres, "ore", "", "/run/pg", 5432,
         "estoque", "postgresql://ore@:5432/estoque?host=/run/pg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const DbUrl u = DbUrl::parse(QString::fromLatin1(c.url));
        EXPECT_EQ(u.engine, c.engine);
        EXPECT_EQ(u.user, QString::fromLatin1(c.user));
        EXPECT_EQ(u.password, QString::fromLatin1(c.password));
        EXPECT_EQ(u.engine == Dialect::Engine::Sqlite ? u.path : u.host,
                  QString::fromLatin1(c.engine == Dialect::Engine::Sqlite ? "/var/lib/ore/ore.db" : c.host));
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.dbName, QString::fromLatin1(c.db));
        EXPECT_EQ(u.redacted(), QString::fromLatin1(c.redacted));
    }
    for (const char* bad :
         {"", "sqlite:", "mysql://h/d", "postgresql://h", "postgresql://h:porta/d", "postgresql://h/"}) {
        SCOPED_TRACE(bad);
        EXPECT_RPC_ERROR(DbUrl::parse(QString::fromLatin1(bad)), -32602,
                         "Endereço de banco de dados inválido");
    }
}

// ---------------------------------------------------------------------------------------------------
// Schema and demo data

TEST_F(StockTest, MigrationIsRecordedAndRepeatable) {
    EXPECT_EQ(schemaVersion(db()), latestSchemaVersion());
    EXPECT_EQ(migrate(db()), latestSchemaVersion());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM SCHEMA_VERSION")),
              latestSchemaVersion());  // one row each
}

TEST_F(StockTest, ClientLookUpTextsRunUnchanged) {
    const QString qryCliente = QStringLiteral(
        "SELECT\n   C.CDCLIENTE , C.IDTPIJURCLIE, C.NRINSJURCLIE,\n   C.NMFANTCLIE, C.NMRAZSOCCLIE, "
        "P.NMPAIS, \n"
        "   M.SGESTADO  , M.NMMUNICIPIO , E.DSENDECLIE \nFROM\n   CLIENTE C, PAIS P, \n   MUNICIPIO M, "
        "ENDECLIE E\n"
        "WHERE \n   (C.CDCLIENTE   = E.CDCLIENTE  ) AND\n   (E.CDPAIS      = M.CDPAIS     ) AND\n"
        "   (E.SGESTADO    = M.SGESTADO   ) AND\n   (E.CDMUNICIPIO = M.CDMUNICIPIO) AND\n"
        "   (M.CDPAIS      = P.CDPAIS     ) AND\n   (IDTPENDECLIE  = 'P')\nORDER BY\n   NRINSJURCLIE");
    db().transact(Database::Mode::Read, [&](Transaction& tx) {
        auto q = tx.exec(qryCliente);
        QStringList numbers;
        QSet<QString> types;
        while (q.next()) {
            numbers << q.value(2).toString();
            types << q.value(1).toString();
        }
        EXPECT_EQ(numbers.size(), 6);  // one row per client: its principal address only
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        EXPECT_EQ(types, (QSet<QString>{"F", "J"}));
        for (const char* sql :
             {"SELECT \n   CDTPSERVEVEN,\n   NMTPSERVEVEN\nFROM\n   TIPOSERVEVEN\nORDER BY\n   "
              "CDTPSERVEVEN,\n   NMTPSERVEVEN",
              "SELECT \n   CDTIPOEVENTO, \n   NMTIPOEVENTO\nFROM\n   TIPOEVENTO\nORDER BY\n   CDTIPOEVENTO, "
              "\n   NMTIPOEVENTO",
              "SELECT\n   CDCLIENTE , NRINSJURCLIE,\n   NMFANTCLIE, NMRAZSOCCLIE, IDTPIJURCLIE\nFROM\n   "
              "CLIENTE\nORDER BY\n"
              "   NRINSJURCLIE\n\n ",
              "SELECT\n   CDFILIAL, NMFILIAL\nFROM\n   FILIAL\nORDER BY \n   CDFILIAL\n "}) {
            auto l = tx.exec(QString::fromUtf8(sql));
            EXPECT_TRUE(l.next()) << sql;
        }
        // The branch check binds its parameter by name, through Qt SQL as the station does.
        QSqlQuery v(tdb->qtConnection());
        ASSERT_TRUE(v.prepare(QStringLiteral(
            "SELECT\n   CDFILIAL, NMFILIAL\nFROM\n   FILIAL\nWHERE\n   CDFILIAL = :P_CDFILIAL\n"
            "ORDER BY \n   CDFILIAL\n ")));
        v.bindValue(QStringLiteral(":P_CDFILIAL"), QStringLiteral("0002"));
        ASSERT_TRUE(v.exec());
        ASSERT_TRUE(v.next());
        EXPECT_EQ(v.value(1).toString(), QStringLiteral("Filial Campinas"));
    });
}

bool validRegistration(const QString& type, const QString& number) {
    auto digit = [&](int length, const QList<int>& weights) {
        int sum = 0;
        for (int i = 0; i < length; ++i) sum += (number[i].unicode() - '0') * weights[i];
        const int r = sum % 11;
        return number[length].unicode() - '0' == (r < 2 ? 0 : 11 - r);
    };
    if (type == QLatin1String("F"))
        return number.size() == 11 && digit(9, {10, 9, 8, 7, 6, 5, 4, 3, 2}) &&
               digit(10, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2});
    return number.size() == 14 && digit(12, {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2}) &&
           digit(13, {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2});
}

TEST_F(StockTest, DemoClientsHaveValidRegistrationNumbers) {
    db().transact(Database::Mode::Read, [&](Transaction& tx) {
        auto q = tx.exec(QStringLiteral("SELECT IDTPIJURCLIE, NRINSJURCLIE FROM CLIENTE"));
        int n = 0;
        while (q.next()) {
            ++n;
            EXPECT_TRUE(validRegistration(q.value(0).toString(), q.value(1).toString()))
                << q.value(1).toString().toStdString();
        }
        EXPECT_EQ(n, 6);
    });
}

TEST_F(StockTest, DemoQuotesCoverEverySituationAndOriginAndLoadingAgainChangesNothing) {
    const DataPacket q = quotes(period("0001", 0, 30));
    const QStringList situations = column(q, "IDSITUORCEVE");
    EXPECT_EQ(QSet<QString>(situations.begin(), situations.end()),
              (QSet<QString>{"1", "2", "3", "4", "5", "6"}));
    const QStringList origins = column(q, "IDTPORCAEVEN");
    EXPECT_EQ(QSet<QString>(origins.begin(), origins.end()), (QSet<QString>{"O", "E"}));
    const QString before = tdb->fingerprint();
    seedDemo(db(), kToday);
    EXPECT_EQ(tdb->fingerprint(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ORCAEVENTO")), 13);
}

// ---------------------------------------------------------------------------------------------------
// Retrieval

TEST_F(StockTest, QuotePacketHasEveryDeclaredFieldWithItsKind) {
    const DataPacket q = quotes(period("0001", 0, 30));
    const std::vector<std::pair<const char*, FieldKind>> declared = {
        {"DTEVENTO", FieldKind::DateTime},   {"CDFILIAL", FieldKind::String},
        {"NRORCAEVENTO", FieldKind::String}, {"CDCLIENTE", FieldKind::String},
        {"NMFANTCLIE", FieldKind::String},   {"IDSITUORCEVE", FieldKind::String},
        {"CDTPSERVEVEN", FieldKind::String}, {"CDTIPOEVENTO", FieldKind::String},
        {"IDTPORCAEVEN", FieldKind::Fixed},  {"NMTPSERVEVEN", FieldKind::String},
        {"NMTIPOEVENTO", FieldKind::String}, {"IDCHECK", FieldKind::Fixed},
        {"ENT", FieldKind::Float},           {"SAI", FieldKind::Float},
        {"QTSIT", FieldKind::Float}};
    for (const auto& [name, kind] : declared) EXPECT_EQ(q.fields().at(col(q, name)).kind, kind) << name;
    ASSERT_EQ(q.rowCount(), 8);
    for (int r = 0; r < q.rowCount(); ++r) {
        EXPECT_EQ(val(q, r, "IDCHECK").toString(), QStringLiteral("N"));
        EXPECT_TRUE(val(q, r, "ENT").isNull());
        EXPECT_TRUE(val(q, r, "SAI").isNull());
        if (r > 0) {
            EXPECT_LE(val(q, r - 1, "DTEVENTO").toDateTime(), val(q, r, "DTEVENTO").toDateTime());
        }
    }
    EXPECT_EQ(val(q, 0, "NMTIPOEVENTO").toString(), QStringLiteral("Casamento"));
    EXPECT_EQ(val(q, 0, "NMFANTCLIE").toString(), QStringLiteral("Ana Paula Souza"));
}

struct FilterCase {
    const char* name;
    QuoteFilter filter;
    QStringList expected;
};

TEST_F(StockTest, QuoteFilterSelectsByWholeDaysIntervalAndLists) {
    auto f = [](int from, int to, const char* nrFrom = "", const char* nrTo = "", const char* serv = "",
                const char* even = "", const char* clients = "") {
        QuoteFilter q = period("0001", from, to);
        q.nrFrom = QString::fromLatin1(nrFrom);
        q.nrTo = QString::fromLatin1(nrTo);
        q.serviceTypes = QString::fromLatin1(serv);
        q.eventTypes = QString::fromLatin1(even);
        q.clients = QString::fromLatin1(clients);
        return q;
    };
    QuoteFilter timeOfDay = period("0001", 1, 2);
    timeOfDay.dateFrom = day(1, 23);  // times of day do not narrow the period
    timeOfDay.dateTo = day(2, 1);
    // A long list is applied differently from a short one (bound values would cost time growing with the
    // square of their number): with codes no quote has added, it must select the same.
    QByteArray padding;
    for (int i = 0; i < 1000; ++i) padding += ",ZZ" + QByteArray::number(i);
    std::list<QByteArray> lists;  // the texts stay while the cases point at them
    auto longList = [&](const char* codes) {
        return lists.emplace_back(QByteArray(codes) + padding).constData();
    };
    const std::vector<FilterCase> cases = {
        {"one day", f(1, 1), {"0000000101"}},
        {"time of day ignored", timeOfDay, {"0000000101", "0000000102"}},
        {"interval", f(0, 30, "102", "0000000104"), {"0000000102", "0000000103", "0000000104"}},
        {"open-ended interval", f(0, 30, "", "102"), {"0000000101", "0000000102"}},
        {"service types", f(0, 30, "", "", "COF,JAN"), {"0000000102", "0000000105", "0000000108"}},
        {"event types",
         f(0, 30, "", "", "", " COR , ANI "),
         {"0000000102", "0000000103", "0000000104", "0000000107", "0000000108"}},
        {"clients", f(0, 30, "", "", "", "", "000004"), {"0000000102", "0000000108"}},
        {"all three lists", f(0, 30, "", "", "BUF", "COR", "000005"), {"0000000104"}},
        {"long client list", f(0, 30, "", "", "", "", longList("000004")), {"0000000102", "0000000108"}},
        {"all three lists long",
         f(0, 30, "", "", longList("BUF"), longList("COR"), longList("000005")),
         {"0000000104"}},
        {"empty period", f(40, 50), {}},
    };
    for (const FilterCase& c : cases)
        EXPECT_EQ(column(quotes(c.filter), "NRORCAEVENTO"), c.expected) << c.name;

    // Products and materials follow the quotes the same way.
    const QuoteFilter shortList = f(0, 30, "", "", "COF,JAN", "", "000004");
    const QuoteFilter longLists = f(0, 30, "", "", longList("COF,JAN"), "", longList("000004"));
    EXPECT_GT(products(shortList).rowCount(), 0);
    EXPECT_TRUE(products(longLists) == products(shortList));
    EXPECT_GT(materials(shortList).rowCount(), 0);
    EXPECT_TRUE(materials(longLists) == materials(shortList));
}

TEST_F(StockTest, ProductsCarryQuotedQuantityAndExplosionReachesBothLevels) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket p = products(f);
    ASSERT_EQ(p.rowCount(), 5);
    EXPECT_EQ(column(p, "CDPRODUTO"), (QStringList{"P001", "P002", "P003", "P004", "P005"}));
    EXPECT_DOUBLE_EQ(val(p, 0, "QTITEMORCEVE").toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(val(p, 0, "QTMOVIITRETIORE").toDouble(), 3.0);
    EXPECT_EQ(val(p, 0, "NRRETIRADAORE").toString(), QStringLiteral("0000000101"));
    EXPECT_TRUE(val(p, 0, "TIDLANCRETIORE").isNull());

    const DataPacket m = materials(f);
    struct Need {
        const char* product;
        double needed;
        double stock;
    };
    // M100 is a stocked material (not exploded); F200 is a formula, replaced by its components and added to
    // what the other products need of them (M103: 0.045 through F200 plus 0.200 for P002).
    const Need needs[] = {{"M100", 2.4, 0.5},   {"M103", 0.245, 40.0}, {"M105", 1.501, 80.0},
                          {"M114", 0.09, 30.0}, {"M106", 1.0, 0.3},    {"M107", 1.6, 0.0},
                          {"M112", 200.0, 0.0}};
    for (const Need& n : needs) {
        const int r = findRow(m, {{"CDPRODUTO", QString::fromLatin1(n.product)}});
        ASSERT_GE(r, 0) << n.product;
        EXPECT_DOUBLE_EQ(val(m, r, "QTITEMORCEVE").toDouble(), n.needed) << n.product;
        EXPECT_DOUBLE_EQ(val(m, r, "QTMOVIITRETIORE").toDouble(), n.needed) << n.product;
        EXPECT_DOUBLE_EQ(val(m, r, "QTESTOQUE").toDouble(), n.stock) << n.product;
    }
    EXPECT_EQ(findRow(m, {{"CDPRODUTO", "F200"}}), -1);
    EXPECT_EQ(val(m, findRow(m, {{"CDPRODUTO", "M100"}}), "CDLOCAL").toString(), QStringLiteral("FRI"));
    EXPECT_TRUE(val(m, findRow(m, {{"CDPRODUTO", "M112"}}), "CDALMOX").isNull());
    EXPECT_EQ(m.rowCount(), 14);
}

// The trees are read level by level from the items' products: a chain of formulas deeper than the walk
// goes gives the materials of the walked levels only, and the withdrawal's check reaches exactly those.
TEST_F(StockTest, FormulasAreExplodedDownToTheLastLevelAndNoFurther) {
    exec(
        QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, IDTPPROD) "
                       "VALUES ('P900', '9.00', 'Torre de formulas', 'un', 'A')"));
    for (int k = 1; k <= 9; ++k) {
        const QString f = QStringLiteral("F90%1").arg(k), m = QStringLiteral("M90%1").arg(k);
        exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, IDTPPROD) "
                            "VALUES (?, ?, ?, 'kg', 'F'), (?, ?, ?, 'kg', 'M')"),
             {f, QStringLiteral("9.1.%1").arg(k), f, m, QStringLiteral("9.2.%1").arg(k), m});
    }
    // F90k holds one M90k and one F90(k+1) per unit.
    for (int k = 1; k <= 9; ++k) {
        const QString f = QStringLiteral("F90%1").arg(k);
        exec(QStringLiteral("INSERT INTO COMPPROD (CDPRODUTO, NRSEQPROD, CDCOMPONENTE, QTCOMPONENTE) "
                            "VALUES (?, 1, ?, 1000)"),
             {f, QStringLiteral("M90%1").arg(k)});
        if (k < 9)
            exec(QStringLiteral("INSERT INTO COMPPROD (CDPRODUTO, NRSEQPROD, CDCOMPONENTE, QTCOMPONENTE) "
                                "VALUES (?, 2, ?, 1000)"),
                 {f, QStringLiteral("F90%1").arg(k + 1)});
    }
    exec(
        QStringLiteral("INSERT INTO COMPPROD (CDPRODUTO, NRSEQPROD, CDCOMPONENTE, QTCOMPONENTE) "
                       "VALUES ('P900', 1, 'F901', 2000)"));
    exec(QStringLiteral(
        "INSERT INTO ITORCAEVENTO (CDFILIAL, NRORCAEVENTO, NRITORCAEVE, CDPRODUTO, QTITEMORCEVE) "
        "VALUES ('0001', '0000000101', 99, 'P900', 1500)"));

    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket m = materials(f);
    for (int k = 1; k <= 9; ++k) {
        const int r = findRow(m, {{"CDPRODUTO", QStringLiteral("M90%1").arg(k)}});
        if (k <= 7) {
            ASSERT_GE(r, 0) << k;
            EXPECT_DOUBLE_EQ(val(m, r, "QTITEMORCEVE").toDouble(), 3.0) << k;
        } else {
            EXPECT_EQ(r, -1) << k;
        }
    }

    DataPacket extra(m.fields());
    for (int r = 0; r < m.rowCount(); ++r) extra.appendRow(m.row(r));
    QVariantList row = m.row(findRow(m, {{"CDPRODUTO", "M907"}}));
    row[col(m, "CDPRODUTO")] = QStringLiteral("M908");
    extra.appendRow(row);
    EXPECT_RPC_ERROR(stock::getRetEst(db(), ctx, quotes(f), extra, QStringLiteral("0001")), 1,
                     "M908 não faz parte da composição");
}

// ---------------------------------------------------------------------------------------------------
// Withdrawal

TEST_F(StockTest, WithdrawalMeetsEveryOutcome) {
    const QuoteFilter f = period("0001", 1, 1);
    const QVariantList r = withdraw(f);
    ASSERT_EQ(r.size(), 6);
    EXPECT_EQ(r[4].toString(), QStringLiteral("S"));
    struct Outcome {
        int element;
        QStringList products;
        QList<double> stockThereWas;
    };
    const Outcome outcomes[] = {
        {0, {"M107"}, {0.0}},  // none in stock
        {1, {"M106"}, {0.3}},  // partial: what there was
        {2, {"M100"}, {}},     // short, completed from its own composition
        {5, {"M110"}, {}},     // inactive
    };
    for (const Outcome& o : outcomes) {
        const DataPacket p = packetOf(r[o.element]);
        EXPECT_EQ(column(p, "CDPRODUTO"), o.products) << o.element;
        for (int i = 0; i < o.stockThereWas.size(); ++i)
            EXPECT_DOUBLE_EQ(val(p, i, "QTPOSESTPROD").toDouble(), o.stockThereWas[i]);
    }
    const DataPacket noWarehouse = packetOf(r[3]);
    EXPECT_EQ(column(noWarehouse, "CDARVPROD"), QStringList{"3.05.001"});
    EXPECT_EQ(noWarehouse.fieldIndex(QStringLiteral("CDPRODUTO")), -1);

    struct After {
        const char* product;
        qint64 stock;
    };
    // M101: 0.5 (P002) + 2.0 (P003) + 0.95 completing 1.9 kg of M100; M114: 0.09 + 0.19 for the completion.
    const After after[] = {{"M100", 0},     {"M106", 0},      {"M107", 0},     {"M101", 196550},
                           {"M114", 29720}, {"M113", 592400}, {"M110", 10000}, {"M111", 57600}};
    for (const After& a : after)
        EXPECT_EQ(stock("0001", QString::fromLatin1(a.product)), a.stock) << a.product;
    expectLedgerExplainsStock();

    const DataPacket q = quotes(f);
    EXPECT_DOUBLE_EQ(val(q, 0, "SAI").toDouble(), 1.0);
    EXPECT_TRUE(val(q, 0, "ENT").isNull());
    const DataPacket m = materials(f);
    EXPECT_EQ(val(m, findRow(m, {{"CDPRODUTO", "M101"}}), "TIDLANCRETIORE").toString(), QStringLiteral("S"));
    EXPECT_TRUE(val(m, findRow(m, {{"CDPRODUTO", "M110"}}), "TIDLANCRETIORE").isNull());
}

TEST_F(StockTest, ShortMaterialIsCompletedOnlyWhenItsWholeCompositionIsThere) {
    // Without eggs the dough cannot be made: what there is of it is withdrawn, and nothing of its recipe.
    exec(QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 0 WHERE CDFILIAL = '0001' AND CDPRODUTO = 'M113'"));
    initial = stockTable();
    const QVariantList r = withdraw(period("0001", 1, 1));
    EXPECT_EQ(packetOf(r[2]).rowCount(), 0);
    const DataPacket partial = packetOf(r[1]);
    const int row = findRow(partial, {{"CDPRODUTO", "M100"}});
    ASSERT_GE(row, 0);
    EXPECT_DOUBLE_EQ(val(partial, row, "QTPOSESTPROD").toDouble(), 0.5);
    EXPECT_EQ(stock("0001", "M100"), 0);
    EXPECT_EQ(stock("0001", "M101"), 200000 - 2500);  // only what the quote needs of it directly
    EXPECT_EQ(stock("0001", "M114"), 30000 - 90);
    expectLedgerExplainsStock();
}

TEST_F(StockTest, WithdrawalWithoutWithdrawalTypeWritesNothing) {
    const QString before = tdb->fingerprint();
    const QVariantList r = withdraw(period("0003", 0, 30));
    EXPECT_EQ(r[4].toString(), QString());
    for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(packetOf(r[i]).rowCount(), 0);
    EXPECT_EQ(tdb->fingerprint(), before);
}

TEST_F(StockTest, SecondWithdrawalOfTheSameQuotesIsRefusedAndWritesNothing) {
    const QuoteFilter f = period("0001", 1, 4);
    const DataPacket q = quotes(f);
    const DataPacket m = materials(f);
    stock::getRetEst(db(), ctx, q, m, QStringLiteral("0001"));
    const QString after = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::getRetEst(db(), ctx, q, m, QStringLiteral("0001")), 1, "0000000101");
    EXPECT_EQ(tdb->fingerprint(), after);
}

TEST_F(StockTest, MaterialNeededBySeveralQuotesIsCheckedAgainstItsTotal) {
    // Lemons: 12 for quote 101 and 6 for quote 103; 15 in stock is enough for either, not for both.
    exec(QStringLiteral(
        "UPDATE ESTOQUE SET QTESTOQUE = 15000 WHERE CDFILIAL = '0001' AND CDPRODUTO = 'M104'"));
    initial = stockTable();
    const QVariantList r = withdraw(period("0001", 1, 4));
    const DataPacket partial = packetOf(r[1]);
    const int row = findRow(partial, {{"CDPRODUTO", "M104"}});
    ASSERT_GE(row, 0);
    EXPECT_DOUBLE_EQ(val(partial, row, "QTPOSESTPROD").toDouble(), 15.0);
    EXPECT_EQ(stock("0001", "M104"), 0);
    // The earlier event gets its lemons in full.
    const QString perQuote = QStringLiteral(
        "SELECT COALESCE(SUM(-L.QTLANCESTQ), 0) FROM LANCESTQ L JOIN MOVIESTQ M ON M.NRMOVIESTQ = "
        "L.NRMOVIESTQ "
        "WHERE M.NRORCAEVENTO = ? AND L.CDPRODUTO = 'M104'");
    EXPECT_EQ(scalar(perQuote, {"0000000101"}), 12000);
    EXPECT_EQ(scalar(perQuote, {"0000000103"}), 3000);
    expectLedgerExplainsStock();
}

TEST_F(StockTest, WithdrawalTakesTheOperatorsQuantitiesAndSkipsZeroRows) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket m = materials(f);
    DataPacket edited(m.fields());
    const int qty = col(m, "QTMOVIITRETIORE");
    for (int r = 0; r < m.rowCount(); ++r) {
        QVariantList row = m.row(r);
        const QString code = row[col(m, "CDPRODUTO")].toString();
        row[qty] = code == QLatin1String("M101") ? 1.25 : 0.0;
        edited.appendRow(row);
    }
    const QVariantList r = stock::getRetEst(db(), ctx, quotes(f), edited, QStringLiteral("0001"));
    for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(packetOf(r[i]).rowCount(), 0) << i;
    EXPECT_EQ(stock("0001", "M101"), 200000 - 1250);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ")), 1);
}

TEST_F(StockTest, WithdrawalRefusesRowsOutsideTheQuoteList) {
    const DataPacket q = quotes(period("0001", 1, 1));
    const DataPacket m = materials(period("0001", 1, 4));  // also quotes 102 and 103
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::getRetEst(db(), ctx, q, m, QStringLiteral("0001")), 1, "não pertence");
    EXPECT_EQ(tdb->fingerprint(), before);
}

TEST_F(StockTest, WithdrawalRefusesMaterialsTheQuoteDoesNotNeed) {
    const QuoteFilter f = period("0001", 2, 2);  // quote 102: salgados and juice, no chocolate
    const DataPacket m = materials(f);
    DataPacket extra(m.fields());
    for (int r = 0; r < m.rowCount(); ++r) extra.appendRow(m.row(r));
    QVariantList row = m.row(0);
    row[col(m, "CDPRODUTO")] = QStringLiteral("M111");
    extra.appendRow(row);
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::getRetEst(db(), ctx, quotes(f), extra, QStringLiteral("0001")), 1,
                     "M111 não faz parte da composição");
    EXPECT_EQ(tdb->fingerprint(), before);
}

// ---------------------------------------------------------------------------------------------------
// Entry and cancellation

TEST_F(StockTest, EntryPostsProducedQuantitiesAndListsWhatItSkipped) {
    const QuoteFilter f = period("0001", 1, 7);  // quote 104 holds the inactive fruit basket
    const DataPacket p = products(f);
    const QVariantList r = stock::setLancEst(db(), ctx, p, quotes(f), QStringLiteral("0001"));
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(column(packetOf(r[0]), "CDARVPROD"), QStringList{"1.04.001"});  // no warehouse
    EXPECT_EQ(column(packetOf(r[1]), "CDPRODUTO"), QStringList{"P006"});      // inactive
    EXPECT_EQ(stock("0001", "P001"), 5000);                                   // 3 (101) + 2 (103)
    EXPECT_EQ(stock("0001", "P003"), 2000 + 1000 + 4000);
    expectLedgerExplainsStock();
    const DataPacket again = products(f);
    EXPECT_EQ(val(again, findRow(again, {{"CDPRODUTO", "P001"}}), "TIDLANCRETIORE").toString(),
              QStringLiteral("E"));
    EXPECT_DOUBLE_EQ(val(quotes(f), 0, "ENT").toDouble(), 1.0);

    const QString after = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::setLancEst(db(), ctx, p, quotes(f), QStringLiteral("0001")), 1, "entrada");
    EXPECT_EQ(tdb->fingerprint(), after);
}

DataPacket marked(const DataPacket& quotes, const QStringList& numbers) {
    DataPacket out(quotes.fields());
    const int check = quotes.fieldIndex(QStringLiteral("IDCHECK"));
    const int nr = quotes.fieldIndex(QStringLiteral("NRORCAEVENTO"));
    for (int r = 0; r < quotes.rowCount(); ++r) {
        QVariantList row = quotes.row(r);
        row[check] = numbers.contains(row[nr].toString()) ? QStringLiteral("S") : QStringLiteral("N");
        out.appendRow(row);
    }
    return out;
}

TEST_F(StockTest, CancellationReversesThePostedQuantitiesOnce) {
    const QuoteFilter f = period("0001", 1, 4);
    withdraw(f);
    // A changed recipe must not change what the cancellation gives back.
    exec(QStringLiteral(
        "UPDATE COMPPROD SET QTCOMPONENTE = 900 WHERE CDPRODUTO = 'M100' AND CDCOMPONENTE = 'M101'"));
    const qint64 originals = scalar(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ"));
    const qint64 quote103 =
        scalar(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ L JOIN MOVIESTQ M ON "
                              "M.NRMOVIESTQ = L.NRMOVIESTQ WHERE M.NRORCAEVENTO = '0000000103'"));

    stock::setCancela(db(), ctx, marked(quotes(f), {"0000000101", "0000000102"}), QStringLiteral("S"),
                      QStringLiteral("0001"));
    // Quote 103 keeps its withdrawal; 101 and 102 are back to what they were, through reversing rows.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM LANCESTQ")), 2 * originals - quote103);
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT COUNT(*) FROM LANCESTQ R JOIN LANCESTQ O ON O.NRLANCESTQ = R.NRLANCESTORNO "
                  "WHERE R.QTLANCESTQ <> -O.QTLANCESTQ OR R.CDPRODUTO <> O.CDPRODUTO")),
              0);
    expectLedgerExplainsStock();
    const DataPacket q = quotes(f);
    EXPECT_TRUE(val(q, findRow(q, {{"NRORCAEVENTO", "0000000101"}}), "SAI").isNull());
    EXPECT_DOUBLE_EQ(val(q, findRow(q, {{"NRORCAEVENTO", "0000000103"}}), "SAI").toDouble(), 1.0);

    // Only 103's own postings remain out of stock.
    exec(QStringLiteral(
        "UPDATE COMPPROD SET QTCOMPONENTE = 500 WHERE CDPRODUTO = 'M100' AND CDCOMPONENTE = 'M101'"));
    const QString after = tdb->fingerprint();
    EXPECT_RPC_ERROR(
        stock::setCancela(db(), ctx, marked(q, {"0000000101"}), QStringLiteral("S"), QStringLiteral("0001")),
        1, "já foi cancelada");
    EXPECT_EQ(tdb->fingerprint(), after);

    // A cancelled quote can be withdrawn again.
    const QuoteFilter one = period("0001", 1, 1);
    EXPECT_EQ(packetOf(withdraw(one)[2]).rowCount(), 1);
    expectLedgerExplainsStock();
}

TEST_F(StockTest, CancellationRefusals) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket q = quotes(f);
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::setCancela(db(), ctx, marked(q, {}), "S", "0001"), 1, "Nenhum orçamento marcado");
    EXPECT_RPC_ERROR(stock::setCancela(db(), ctx, marked(q, {"0000000101"}), "E", "0001"), 1,
                     "não possuem entrada");
    EXPECT_RPC_ERROR(stock::setCancela(db(), ctx, marked(q, {"0000000101"}), "X", "0001"), -32602,
                     "\"S\" ou \"E\"");
    EXPECT_EQ(tdb->fingerprint(), before);
}

TEST_F(StockTest, CancellingAnEntryWhoseGoodsWereUsedIsRefused) {
    const QuoteFilter f = period("0001", 1, 1);
    stock::setLancEst(db(), ctx, products(f), quotes(f), QStringLiteral("0001"));
    exec(
        QStringLiteral("UPDATE ESTOQUE SET QTESTOQUE = 1000 WHERE CDFILIAL = '0001' AND CDPRODUTO = 'P001'"));
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::setCancela(db(), ctx, marked(quotes(f), {"0000000101"}), "E", "0001"), 1,
                     "Não é possível cancelar a entrada");
    EXPECT_EQ(tdb->fingerprint(), before);
}

// ---------------------------------------------------------------------------------------------------
// Saving the operator's quantities

// The packet as the screen sends it after editing: row `row` changed to qty and logged; row `silent` changed
// without a log entry (a row the client did not post).
DataPacket edited(const DataPacket& p, int row, double qty, int silent = -1) {
    DataPacket out(p.fields());
    const int f = p.fieldIndex(QStringLiteral("QTMOVIITRETIORE"));
    for (int r = 0; r < p.rowCount(); ++r) {
        QVariantList values = p.row(r);
        if (r == row) values[f] = qty;
        if (r == silent) values[f] = 777.0;
        out.appendRow(values);
    }
    out.appendLog(LogEntry{LogEntry::Op::Update, row, p.row(row)});
    return out;
}

TEST_F(StockTest, ProductSaveAppliesOnlyLoggedRowsAndIsIdempotent) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket p = products(f);
    const DataPacket change = edited(p, 1, 1.5, 2);
    stock::setProdReti(db(), ctx, change, quotes(f), QStringLiteral("0001"));
    const QString once = tdb->fingerprint();
    stock::setProdReti(db(), ctx, change, quotes(f), QStringLiteral("0001"));
    EXPECT_EQ(tdb->fingerprint(), once);
    const DataPacket now = products(f);
    EXPECT_DOUBLE_EQ(val(now, 1, "QTMOVIITRETIORE").toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(val(now, 1, "QTITEMORCEVE").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(val(now, 2, "QTMOVIITRETIORE").toDouble(), 2.0);  // not in the log
    // The saved quantity is what the entry posts.
    stock::setLancEst(db(), ctx, now, quotes(f), QStringLiteral("0001"));
    EXPECT_EQ(stock("0001", "P002"), 1500);
}

TEST_F(StockTest, MaterialSaveAppliesOnlyLoggedRowsAndIsIdempotent) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket m = materials(f);
    const int row = findRow(m, {{"CDPRODUTO", "M101"}});
    const DataPacket change = edited(m, row, 3.25, row == 0 ? 1 : 0);
    QVariantList args{"0001", "", "", QVariant(), QVariant(), "", "", "", QVariant::fromValue(change)};
    callMethod(db(), ctx, QStringLiteral("SetMatPrimReti"), args);
    const QString once = tdb->fingerprint();
    callMethod(db(), ctx, QStringLiteral("SetMatPrimReti"), args);
    EXPECT_EQ(tdb->fingerprint(), once);
    const DataPacket now = materials(f);
    EXPECT_DOUBLE_EQ(val(now, row, "QTMOVIITRETIORE").toDouble(), 3.25);
    EXPECT_DOUBLE_EQ(val(now, row, "QTITEMORCEVE").toDouble(), 2.5);
    EXPECT_DOUBLE_EQ(val(now, row == 0 ? 1 : 0, "QTMOVIITRETIORE").toDouble(),
                     val(now, row == 0 ? 1 : 0, "QTITEMORCEVE").toDouble());

    // After the withdrawal the saved quantities are frozen until it is cancelled.
    withdraw(f);
    EXPECT_EQ(stock("0001", "M101"), 200000 - 3250 - 950);
    const QString after = tdb->fingerprint();
    EXPECT_RPC_ERROR(callMethod(db(), ctx, QStringLiteral("SetMatPrimReti"), args), 1, "retirada");
    EXPECT_EQ(tdb->fingerprint(), after);
}

TEST_F(StockTest, SaveRefusesRowDeletionAndBadQuantities) {
    const QuoteFilter f = period("0001", 1, 1);
    DataPacket p = products(f);
    DataPacket deleted = p;
    deleted.appendLog(LogEntry{LogEntry::Op::Delete, -1, p.row(0)});
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::setProdReti(db(), ctx, deleted, quotes(f), "0001"), 1, "exclusão");
    EXPECT_RPC_ERROR(stock::setProdReti(db(), ctx, edited(p, 0, 1e9), quotes(f), "0001"), -32602, "999999");
    EXPECT_RPC_ERROR(stock::setProdReti(db(), ctx, edited(p, 0, -1), quotes(f), "0001"), -32602, "999999");
    EXPECT_EQ(tdb->fingerprint(), before);
}

// ---------------------------------------------------------------------------------------------------
// Composition for the report

TEST_F(StockTest, CompositionHasTheReportFieldsAndHonoursTheAllFlags) {
    auto comp = [&](const char* clients, const char* from, const char* to, const char* allClients,
                    const char* allQuotes) {
        return stock::getCompProd(db(), ctx, QString::fromLatin1(clients), QString::fromLatin1(from),
                                  QString::fromLatin1(to), day(0), day(30), QString::fromLatin1(allClients),
                                  QString::fromLatin1(allQuotes));
    };
    const DataPacket all = comp("", "", "", "T", "T");
    const std::vector<std::pair<const char*, FieldKind>> declared = {
        {"CDFILIAL", FieldKind::String},     {"CDPRODACAB", FieldKind::String},
        {"CDPRODUTO", FieldKind::String},    {"CDARVPROD", FieldKind::String},
        {"NMPRODUTO", FieldKind::String},    {"SGUNIDADE", FieldKind::String},
        {"DSALMOXARIFE", FieldKind::String}, {"DSLOCALESTOQ", FieldKind::String},
        {"QTDE", FieldKind::Float},          {"VRCUSTOCOMP", FieldKind::Float},
        {"VRCONTADOR", FieldKind::Integer},  {"IDPRODACABADO", FieldKind::String},
        {"NRSEQPROD", FieldKind::String},    {"VRCONCOMP", FieldKind::Integer},
        {"QTCONVORCEVE", FieldKind::Float},  {"IDTPIJURCLIE", FieldKind::String},
        {"NMFANTCLIE", FieldKind::String},   {"NMRAZSOCCLIE", FieldKind::String},
        {"NRINSJURCLIE", FieldKind::String}, {"IDTPORCAEVEN", FieldKind::Fixed},
        {"HORAEVENTO", FieldKind::String},   {"DTEVENTO", FieldKind::DateTime},
        {"NRORCAEVENTO", FieldKind::String}, {"NMFILIAL", FieldKind::String},
        {"DTEVENFIN", FieldKind::DateTime},  {"DTEVENINI", FieldKind::DateTime},
        {"NRORCAFIN", FieldKind::String},    {"NRORCAINI", FieldKind::String}};
    ASSERT_EQ(all.fields().size(), 28);
    for (const auto& [name, kind] : declared) EXPECT_EQ(all.fields().at(col(all, name)).kind, kind) << name;

    // Quote 101's chocolate cake: its materials through the formula, then the product with their cost.
    QStringList cake;
    int head = -1;
    for (int r = 0; r < all.rowCount(); ++r) {
        if (val(all, r, "NRORCAEVENTO").toString() != QLatin1String("0000000101") ||
            val(all, r, "CDPRODACAB").toString() != QLatin1String("P001"))
            continue;
        if (val(all, r, "IDPRODACABADO").toString() == QLatin1String("S"))
            head = r;
        else
            cake << val(all, r, "CDPRODUTO").toString();
    }
    cake.sort();
    EXPECT_EQ(cake, (QStringList{"M100", "M103", "M105", "M114"}));
    ASSERT_GE(head, 0);
    EXPECT_DOUBLE_EQ(val(all, head, "QTDE").toDouble(), 3.0);
    // 2.4 kg x 18.00 + 0.711 x 16.00 + 0.09 x 48.00 + 0.045 x 42.00
    EXPECT_NEAR(val(all, head, "VRCUSTOCOMP").toDouble(), 43.2 + 11.376 + 4.32 + 1.89, 1e-9);
    EXPECT_EQ(val(all, head, "NMFILIAL").toString(), QStringLiteral("Matriz - São Paulo"));

    auto quotesIn = [](const DataPacket& p) {
        QStringList nrs = column(p, "NRORCAEVENTO");
        nrs.removeDuplicates();
        nrs.sort();
        return nrs;
    };
    EXPECT_EQ(quotesIn(comp("000004", "", "", "", "T")), (QStringList{"0000000102", "0000000108"}));
    QByteArray longClients = "000004";
    for (int i = 0; i < 1000; ++i) longClients += ",ZZ" + QByteArray::number(i);
    EXPECT_TRUE(comp(longClients.constData(), "", "", "", "T") == comp("000004", "", "", "", "T"));
    EXPECT_EQ(quotesIn(comp("000004", "", "", "T", "T")), quotesIn(all));
    EXPECT_EQ(quotesIn(comp("", "101", "102", "T", "")), (QStringList{"0000000101", "0000000102"}));
    EXPECT_EQ(quotesIn(comp("", "101", "102", "T", "T")), quotesIn(all));
    EXPECT_EQ(quotesIn(all).size(), 13);
}

// ---------------------------------------------------------------------------------------------------
// Conflicts

TEST_F(StockTest, TransactionRunsAgainOnConflictAndAnswersErrorTwoWhenRetriesRunOut) {
    int runs = 0;
    const int value = db().transact(Database::Mode::Write, [&](Transaction&) {
        if (++runs < 3) throw DbError(QStringLiteral("simulated serialization failure"), true);
        return 7;
    });
    EXPECT_EQ(value, 7);
    EXPECT_EQ(runs, 3);

    runs = 0;
    db().setMaxAttempts(4);
    EXPECT_RPC_ERROR(db().transact(Database::Mode::Write,
                                   [&](Transaction&) {
                                       ++runs;
                                       throw DbError(QStringLiteral("simulated deadlock"), true);
                                   }),
                     2, "Conflito");
    EXPECT_EQ(runs, 4);

    runs = 0;
    EXPECT_THROW(db().transact(Database::Mode::Write,
                               [&](Transaction&) {
                                   ++runs;
                                   throw DbError(QStringLiteral("not a conflict"));
                               }),
                 DbError);
    EXPECT_EQ(runs, 1);
}

TEST_F(StockTest, WithdrawalBlockedByAnotherWriterEndsAsConflictAndWritesNothing) {
    const QuoteFilter f = period("0001", 1, 1);
    const DataPacket q = quotes(f);
    const DataPacket m = materials(f);
    const QString before = tdb->fingerprint();

    // Another writer holds the quotes, on a connection of its own.
    Database other(tdb->url());
    const bool sqlite = db().dialect().engine() == Dialect::Engine::Sqlite;
    Database blocked(tdb->url());
    blocked.setLockTimeoutMs(50);
    blocked.setMaxAttempts(2);
    {
        Connection& holder = other.connection();
        holder.run(other.dialect().beginWrite().toUtf8());
        if (!sqlite)
            holder.exec(QStringLiteral("SELECT 1 FROM ORCAEVENTO WHERE CDFILIAL = ? FOR UPDATE"), {"0001"});
        EXPECT_RPC_ERROR(stock::getRetEst(blocked, ctx, q, m, QStringLiteral("0001")), 2, "Conflito");
        holder.run("ROLLBACK");
    }
    EXPECT_EQ(tdb->fingerprint(), before);
    // Once the other writer is gone the same call goes through.
    EXPECT_EQ(stock::getRetEst(blocked, ctx, q, m, QStringLiteral("0001"))[4].toString(),
              QStringLiteral("S"));
    EXPECT_NE(tdb->fingerprint(), before);
}

TEST_F(StockTest, ConnectionLostBetweenCallsIsOpenedAgain) {
    if (db().dialect().engine() != Dialect::Engine::Postgres)
        GTEST_SKIP() << "only a database server can drop a connection";
    const QuoteFilter f = period("0001", 0, 30);
    EXPECT_EQ(quotes(f).rowCount(), 8);
    Database admin(tdb->url());
    admin.transact(Database::Mode::Write, [](Transaction& tx) {
        tx.exec(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                           "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    });
    EXPECT_EQ(quotes(f).rowCount(), 8);
}

// ---------------------------------------------------------------------------------------------------
// The call surface: arguments, lists, operators and branches

TEST_F(StockTest, ListTextsCarryingAnythingButCodesAreRefused) {
    const QString before = tdb->fingerprint();
    const char* bad[] = {"000001' OR '1'='1", "000001;DROP TABLE CLIENTE", "000001)--", "0000 01", "%", "'"};
    for (const char* list : bad) {
        for (int position : {5, 6, 7}) {
            QVariantList args{"0001", "", "", day(0), day(30), "", "", ""};
            args[position] = QString::fromLatin1(list);
            EXPECT_RPC_ERROR(callMethod(db(), ctx, QStringLiteral("GetOrcaEvento"), args), -32602,
                             "Lista de códigos");
        }
    }
    EXPECT_EQ(tdb->fingerprint(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM CLIENTE")), 6);
    EXPECT_EQ(splitCodes(QStringLiteral(" 000001, ,000004,")), (QStringList{"000001", "000004"}));
}

TEST_F(StockTest, CallMethodChecksArgumentsAndWritesReferencesBack) {
    QVariantList args{"0001",  "", "", QStringLiteral("%1T00:00:00").arg(kToday.toString(Qt::ISODate)),
                      day(30), "", "", ""};
    const QVariantList r = callMethod(db(), ctx, QStringLiteral("GetOrcaEvento"), args).toList();
    ASSERT_EQ(r.size(), 2);
    EXPECT_EQ(packetOf(r[0]).rowCount(), 8);
    EXPECT_EQ(args[3].toDateTime(), day(0));  // by reference: the date as the server read it

    struct Bad {
        const char* method;
        QVariantList args;
        int code;
        const char* text;
    };
    const DataPacket empty;
    const std::vector<Bad> cases = {
        {"GetOrcaEvento", {"0001"}, -32602, "espera 8 argumentos"},
        {"GetOrcaEvento", {"0001", "", "", day(0), day(30), "", "", 5}, -32602, "Argumento 8"},
        {"GetOrcaEvento", {"0001", "", "", "amanhã", day(30), "", "", ""}, -32602, "Argumento 4"},
        {"GetRetEst", {"x", "y", "0001", "DEMO", "0001"}, -32602, "pacote de dados"},
        {"Excluir", {}, -32601, "Excluir"},
        {"GetMateriaPrima",
         {"0001", "", "", day(0), day(30), "", "", "", "OUTRO", "0001"},
         1,
         "Operador não confere com a credencial."},
        {"GetMateriaPrima", {"0001", "", "", day(0), day(30), "", "", "", "DEMO", "0002"}, -32602, "filial"},
        {"GetOrcaEvento", {"0009", "", "", day(0), day(30), "", "", ""}, 1, "Filial 0009 não cadastrada."},
    };
    for (const Bad& c : cases) {
        QVariantList a = c.args;
        SCOPED_TRACE(c.method);
        EXPECT_RPC_ERROR(callMethod(db(), ctx, QString::fromLatin1(c.method), a), c.code, c.text);
    }
}

TEST_F(StockTest, OperatorLimitedToBranchesIsRefusedElsewhere) {
    const CallContext limited{QStringLiteral("DEMO"), {QStringLiteral("0001")}};
    const QString before = tdb->fingerprint();
    EXPECT_RPC_ERROR(stock::getOrcaEvento(db(), limited, period("0002", 0, 30)), 1,
                     "Operador não tem acesso à filial 0002.");
    const QuoteFilter f = period("0002", 0, 30);
    EXPECT_RPC_ERROR(stock::getRetEst(db(), limited, quotes(f), materials(f), "0002"), 1, "filial 0002");
    EXPECT_EQ(tdb->fingerprint(), before);
    EXPECT_EQ(quotes(period("0001", 0, 30)).rowCount(), 8);
    // Without a branch the report shows only the operator's branches; another branch is refused.
    const DataPacket comp = stock::getCompProd(db(), limited, "", "", "", day(0), day(30), "T", "T");
    QStringList branches = column(comp, "CDFILIAL");
    branches.removeDuplicates();
    EXPECT_EQ(branches, QStringList{"0001"});
    EXPECT_RPC_ERROR(stock::getCompProd(db(), limited, "", "", "", day(0), day(30), "T", "T", "2"), 1,
                     "Operador não tem acesso à filial 0002.");
    EXPECT_EQ(stock::getCompProd(db(), limited, "", "", "", day(0), day(30), "T", "T", "1").rowCount(),
              comp.rowCount());
}

}  // namespace
