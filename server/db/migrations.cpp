#include "server/db/migrations.h"

#include "server/db/database.h"
#include "server/db/rpcerror.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace ore::server {

namespace {

// Quantities and values are BIGINT thousandths (1 kg = 1000), so that sums are exact on both engines.
// %ID, %DATE and %TS are the dialect's surrogate key, date and time-stamp types.
const char* const kMigration1[] = {
    // Tables the client module reads with its own SQL texts: names and columns exactly as those texts use.
    "CREATE TABLE FILIAL ("
    " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY,"
    " NMFILIAL VARCHAR(30) NOT NULL)",
    "CREATE TABLE PAIS ("
    " CDPAIS VARCHAR(4) NOT NULL PRIMARY KEY,"
    " NMPAIS VARCHAR(30) NOT NULL)",
    "CREATE TABLE MUNICIPIO ("
    " CDPAIS VARCHAR(4) NOT NULL REFERENCES PAIS (CDPAIS),"
    " SGESTADO VARCHAR(2) NOT NULL,"
    " CDMUNICIPIO VARCHAR(7) NOT NULL,"
    " NMMUNICIPIO VARCHAR(30) NOT NULL,"
    " PRIMARY KEY (CDPAIS, SGESTADO, CDMUNICIPIO))",
    "CREATE TABLE CLIENTE ("
    " CDCLIENTE VARCHAR(21) NOT NULL PRIMARY KEY,"
    " IDTPIJURCLIE VARCHAR(1) NOT NULL CHECK (IDTPIJURCLIE IN ('F', 'J')),"
    " NRINSJURCLIE VARCHAR(20) NOT NULL,"
    " NMFANTCLIE VARCHAR(50) NOT NULL,"
    " NMRAZSOCCLIE VARCHAR(50) NOT NULL)",
    "CREATE TABLE ENDECLIE ("
    " CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE (CDCLIENTE),"
    " IDTPENDECLIE VARCHAR(1) NOT NULL,"
    " CDPAIS VARCHAR(4) NOT NULL,"
    " SGESTADO VARCHAR(2) NOT NULL,"
    " CDMUNICIPIO VARCHAR(7) NOT NULL,"
    " DSENDECLIE VARCHAR(50) NOT NULL,"
    " PRIMARY KEY (CDCLIENTE, IDTPENDECLIE),"
    " FOREIGN KEY (CDPAIS, SGESTADO, CDMUNICIPIO) REFERENCES MUNICIPIO (CDPAIS, SGESTADO, CDMUNICIPIO))",
    "CREATE TABLE TIPOSERVEVEN ("
    " CDTPSERVEVEN VARCHAR(3) NOT NULL PRIMARY KEY,"
    " NMTPSERVEVEN VARCHAR(30) NOT NULL)",
    "CREATE TABLE TIPOEVENTO ("
    " CDTIPOEVENTO VARCHAR(3) NOT NULL PRIMARY KEY,"
    " NMTIPOEVENTO VARCHAR(30) NOT NULL)",

    // Branch parameters: the withdrawal type; a branch without it (no row, or NULL) moves no stock out.
    "CREATE TABLE PARAMORCA ("
    " CDFILIAL VARCHAR(4) NOT NULL PRIMARY KEY REFERENCES FILIAL (CDFILIAL),"
    " CDTIPORETI VARCHAR(3))",

    // Products: A finished (quoted), M material (stocked; may have a composition that completes a shortage),
    // F formula (never stocked; its composition is always exploded in its place).
    "CREATE TABLE PRODUTO ("
    " CDPRODUTO VARCHAR(10) NOT NULL PRIMARY KEY,"
    " CDARVPROD VARCHAR(20) NOT NULL,"
    " NMPRODUTO VARCHAR(50) NOT NULL,"
    " SGUNIDADE VARCHAR(10) NOT NULL,"
    " IDTPPROD VARCHAR(1) NOT NULL CHECK (IDTPPROD IN ('A', 'M', 'F')),"
    " IDATIVO VARCHAR(1) NOT NULL DEFAULT 'S' CHECK (IDATIVO IN ('S', 'N')),"
    " VRCUSTO BIGINT NOT NULL DEFAULT 0)",
    // Composition: QTCOMPONENTE of the component for one unit of the product, in sequence order.
    "CREATE TABLE COMPPROD ("
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " NRSEQPROD INTEGER NOT NULL,"
    " CDCOMPONENTE VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " QTCOMPONENTE BIGINT NOT NULL CHECK (QTCOMPONENTE > 0),"
    " PRIMARY KEY (CDPRODUTO, NRSEQPROD),"
    " CHECK (CDCOMPONENTE <> CDPRODUTO))",
    "CREATE TABLE ALMOXARIFADO ("
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " DSALMOXARIFE VARCHAR(30) NOT NULL,"
    " PRIMARY KEY (CDFILIAL, CDALMOX))",
    "CREATE TABLE LOCALESTOQ ("
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " CDLOCAL VARCHAR(6) NOT NULL,"
    " DSLOCALESTOQ VARCHAR(30) NOT NULL,"
    " PRIMARY KEY (CDFILIAL, CDALMOX, CDLOCAL),"
    " FOREIGN KEY (CDFILIAL, CDALMOX) REFERENCES ALMOXARIFADO (CDFILIAL, CDALMOX))",
    // The one warehouse and location of each product at each branch.
    "CREATE TABLE PRODALMOX ("
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " CDLOCAL VARCHAR(6) NOT NULL,"
    " PRIMARY KEY (CDFILIAL, CDPRODUTO),"
    " FOREIGN KEY (CDFILIAL, CDALMOX, CDLOCAL) REFERENCES LOCALESTOQ (CDFILIAL, CDALMOX, CDLOCAL))",
    // Stock on hand; changed only together with a LANCESTQ row of the same amount.
    "CREATE TABLE ESTOQUE ("
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " CDLOCAL VARCHAR(6) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " QTESTOQUE BIGINT NOT NULL CHECK (QTESTOQUE >= 0),"
    " PRIMARY KEY (CDFILIAL, CDALMOX, CDLOCAL, CDPRODUTO),"
    " FOREIGN KEY (CDFILIAL, CDALMOX, CDLOCAL) REFERENCES LOCALESTOQ (CDFILIAL, CDALMOX, CDLOCAL))",

    // Quotes (O) and orders (E) of events, and their finished products.
    "CREATE TABLE ORCAEVENTO ("
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
    " NRORCAEVENTO VARCHAR(10) NOT NULL,"
    " CDCLIENTE VARCHAR(21) NOT NULL REFERENCES CLIENTE (CDCLIENTE),"
    " DTEVENTO %DATE NOT NULL,"
    " HORAEVENTO VARCHAR(5),"
    " IDSITUORCEVE VARCHAR(1) NOT NULL CHECK (IDSITUORCEVE IN ('1', '2', '3', '4', '5', '6')),"
    " IDTPORCAEVEN VARCHAR(1) NOT NULL CHECK (IDTPORCAEVEN IN ('O', 'E')),"
    " CDTPSERVEVEN VARCHAR(3) NOT NULL REFERENCES TIPOSERVEVEN (CDTPSERVEVEN),"
    " CDTIPOEVENTO VARCHAR(3) NOT NULL REFERENCES TIPOEVENTO (CDTIPOEVENTO),"
    " QTCONVORCEVE INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (CDFILIAL, NRORCAEVENTO))",
    "CREATE INDEX IX_ORCAEVENTO_DATA ON ORCAEVENTO (CDFILIAL, DTEVENTO)",
    // QTPRODUZIDA: produced quantity saved by the operator (NULL: take the quoted quantity).
    "CREATE TABLE ITORCAEVENTO ("
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " NRORCAEVENTO VARCHAR(10) NOT NULL,"
    " NRITORCAEVE INTEGER NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " QTITEMORCEVE BIGINT NOT NULL CHECK (QTITEMORCEVE >= 0),"
    " QTPRODUZIDA BIGINT CHECK (QTPRODUZIDA >= 0),"
    " DSLANCESTQ VARCHAR(60),"
    " PRIMARY KEY (CDFILIAL, NRORCAEVENTO, NRITORCAEVE),"
    " FOREIGN KEY (CDFILIAL, NRORCAEVENTO) REFERENCES ORCAEVENTO (CDFILIAL, NRORCAEVENTO))",
    // Quantity to withdraw saved by the operator per quote and material (no row: the quantity needed).
    "CREATE TABLE MATPRIMORCA ("
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " NRORCAEVENTO VARCHAR(10) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " QTRETIRAR BIGINT NOT NULL CHECK (QTRETIRAR >= 0),"
    " DSLANCESTQ VARCHAR(60),"
    " PRIMARY KEY (CDFILIAL, NRORCAEVENTO, CDPRODUTO),"
    " FOREIGN KEY (CDFILIAL, NRORCAEVENTO) REFERENCES ORCAEVENTO (CDFILIAL, NRORCAEVENTO))",

    // Operators: token hashes (never the tokens) and the branches each one may work on (none listed: all).
    "CREATE TABLE OPERADOR ("
    " CDOPERADOR VARCHAR(20) NOT NULL PRIMARY KEY,"
    " NMOPERADOR VARCHAR(50) NOT NULL)",
    "CREATE TABLE OPERTOKEN ("
    " DSTOKENHASH VARCHAR(128) NOT NULL PRIMARY KEY,"
    " CDOPERADOR VARCHAR(20) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
    " DTCRIACAO %TS NOT NULL)",
    "CREATE TABLE OPERFILIAL ("
    " CDOPERADOR VARCHAR(20) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
    " CDFILIAL VARCHAR(4) NOT NULL REFERENCES FILIAL (CDFILIAL),"
    " PRIMARY KEY (CDOPERADOR, CDFILIAL))",

    // Movement documents: one per quote and kind (S withdrawal, E entry) while not cancelled.
    "CREATE TABLE MOVIESTQ ("
    " NRMOVIESTQ %ID,"
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " NRORCAEVENTO VARCHAR(10) NOT NULL,"
    " IDTPMOVI VARCHAR(1) NOT NULL CHECK (IDTPMOVI IN ('S', 'E')),"
    " CDTIPORETI VARCHAR(3),"
    " CDOPERADOR VARCHAR(20) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
    " DTMOVIESTQ %TS NOT NULL,"
    " IDCANCELADO VARCHAR(1) NOT NULL DEFAULT 'N' CHECK (IDCANCELADO IN ('S', 'N')),"
    " CDOPERCANC VARCHAR(20) REFERENCES OPERADOR (CDOPERADOR),"
    " DTCANCEL %TS,"
    " FOREIGN KEY (CDFILIAL, NRORCAEVENTO) REFERENCES ORCAEVENTO (CDFILIAL, NRORCAEVENTO))",
    "CREATE UNIQUE INDEX UX_MOVIESTQ_ATIVO ON MOVIESTQ (CDFILIAL, NRORCAEVENTO, IDTPMOVI) WHERE IDCANCELADO "
    "= 'N'",
    // Items: what was posted, where, and for which material (CDPRODORIG differs from CDPRODUTO when the item
    // completes a material from its composition) or which quote item (entries).
    "CREATE TABLE ITMOVIESTQ ("
    " NRMOVIESTQ BIGINT NOT NULL REFERENCES MOVIESTQ (NRMOVIESTQ),"
    " NRITMOVIESTQ INTEGER NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " CDPRODORIG VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " NRITORCAEVE INTEGER,"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " CDLOCAL VARCHAR(6) NOT NULL,"
    " QTMOVIESTQ BIGINT NOT NULL CHECK (QTMOVIESTQ > 0),"
    " PRIMARY KEY (NRMOVIESTQ, NRITMOVIESTQ))",
    // The stock ledger: every change of ESTOQUE, signed (entries positive). Rows are never changed or
    // deleted; a cancellation adds the opposite row pointing at the one it reverses.
    "CREATE TABLE LANCESTQ ("
    " NRLANCESTQ %ID,"
    " CDFILIAL VARCHAR(4) NOT NULL,"
    " CDALMOX VARCHAR(6) NOT NULL,"
    " CDLOCAL VARCHAR(6) NOT NULL,"
    " CDPRODUTO VARCHAR(10) NOT NULL REFERENCES PRODUTO (CDPRODUTO),"
    " QTLANCESTQ BIGINT NOT NULL CHECK (QTLANCESTQ <> 0),"
    " CDOPERADOR VARCHAR(20) NOT NULL REFERENCES OPERADOR (CDOPERADOR),"
    " DTLANCESTQ %TS NOT NULL,"
    " NRMOVIESTQ BIGINT NOT NULL REFERENCES MOVIESTQ (NRMOVIESTQ),"
    " NRITMOVIESTQ INTEGER NOT NULL,"
    " NRLANCESTORNO BIGINT UNIQUE REFERENCES LANCESTQ (NRLANCESTQ),"
    " DSLANCESTQ VARCHAR(60),"
    " FOREIGN KEY (NRMOVIESTQ, NRITMOVIESTQ) REFERENCES ITMOVIESTQ (NRMOVIESTQ, NRITMOVIESTQ))",
    "CREATE INDEX IX_LANCESTQ_MOVI ON LANCESTQ (NRMOVIESTQ)",
    "CREATE INDEX IX_LANCESTQ_PROD ON LANCESTQ (CDFILIAL, CDPRODUTO)",
};

struct Migration {
    int version;
    QStringList statements;
};

// An operator can be disabled without losing its token or its branches, so that enabling it again
// gives back the same credential.
const char* const kMigration2[] = {
    "ALTER TABLE OPERADOR ADD COLUMN IDATIVO VARCHAR(1) NOT NULL DEFAULT 'S' CHECK (IDATIVO IN ('S', 'N'))",
};

template <size_t N>
QStringList statements(const Dialect& d, const char* const (&texts)[N]) {
    QStringList out;
    for (const char* s : texts) {
        QString sql = QString::fromLatin1(s);
        sql.replace(QLatin1String("%ID"), d.idColumn());
        sql.replace(QLatin1String("%DATE"), d.dateType());
        sql.replace(QLatin1String("%TS"), d.timestampType());
        out << sql;
    }
    return out;
}

QList<Migration> migrations(const Dialect& d) {
    return {{1, statements(d, kMigration1)}, {2, statements(d, kMigration2)}};
}

const char* const kCreateVersion =
    "CREATE TABLE IF NOT EXISTS SCHEMA_VERSION (VERSION INTEGER NOT NULL PRIMARY KEY, DTAPLICACAO "
    "VARCHAR(19) NOT NULL)";

}  // namespace

int latestSchemaVersion() {
    return 2;
}

int schemaVersion(Database& db) {
    return db.transact(Database::Mode::Write, [](Transaction& tx) {
        tx.run(QString::fromLatin1(kCreateVersion));
        Cursor q = tx.exec(QStringLiteral("SELECT COALESCE(MAX(VERSION), 0) FROM SCHEMA_VERSION"));
        return q.next() ? q.int32(0) : 0;
    });
}

int migrate(Database& db) {
    int reached = 0;
    for (const Migration& m : migrations(db.dialect())) {
        reached = db.transact(Database::Mode::Write, [&](Transaction& tx) {
            if (const QString lock = db.dialect().migrationLock(); !lock.isEmpty()) tx.exec(lock).finish();
            tx.run(QString::fromLatin1(kCreateVersion));
            Cursor q = tx.exec(QStringLiteral("SELECT COALESCE(MAX(VERSION), 0) FROM SCHEMA_VERSION"));
            const int current = q.next() ? q.int32(0) : 0;
            q.finish();
            if (current >= m.version) return current;
            for (const QString& sql : m.statements) tx.run(sql);
            tx.exec(
                QStringLiteral("INSERT INTO SCHEMA_VERSION (VERSION, DTAPLICACAO) VALUES (?, ?)"),
                {m.version, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
            return m.version;
        });
    }
    return reached;
}

namespace {

// The copy is written beside its final name and renamed when whole, owner and group only: it holds
// the operators' token hashes like the database itself.
void backupSqlite(Database& db, const QString& path) {
    const QString part = path + QStringLiteral(".parcial");
    QFile::remove(part);
    db.connection().exec(QStringLiteral("VACUUM INTO ?"), {part}).finish();
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    if (!QFile::rename(part, path))
        throw DbError(QStringLiteral("a cópia %1 não pôde ser gravada").arg(path));
}

void backupPostgres(const DbUrl& url, const QString& path) {
    const QString pgDump = QStandardPaths::findExecutable(QStringLiteral("pg_dump"));
    if (pgDump.isEmpty())
        throw DbError(
            QStringLiteral("pg_dump não encontrado (pacote postgresql-client): sem a cópia do banco, "
                           "o esquema não é atualizado"));
    const QString part = path + QStringLiteral(".parcial");
    QStringList args{QStringLiteral("--format=custom"), QStringLiteral("--file=") + part,
                     QStringLiteral("--port=%1").arg(url.port), QStringLiteral("--dbname=") + url.dbName};
    if (!url.host.isEmpty()) args << QStringLiteral("--host=") + url.host;
    if (!url.user.isEmpty()) args << QStringLiteral("--username=") + url.user;
    QProcess dump;
    // The password goes in the child's environment, never on its command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!url.password.isEmpty()) env.insert(QStringLiteral("PGPASSWORD"), url.password);
    dump.setProcessEnvironment(env);
    dump.setProcessChannelMode(QProcess::MergedChannels);
    dump.start(pgDump, args);
    if (!dump.waitForFinished(-1) || dump.exitStatus() != QProcess::NormalExit || dump.exitCode() != 0) {
        QFile::remove(part);
        throw DbError(QStringLiteral("pg_dump falhou: %1").arg(QString::fromUtf8(dump.readAll()).trimmed()));
    }
    QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    if (!QFile::rename(part, path))
        throw DbError(QStringLiteral("a cópia %1 não pôde ser gravada").arg(path));
}

}  // namespace

UpgradeResult upgradeSchema(Database& db, const QString& backupFolder) {
    UpgradeResult r;
    r.from = schemaVersion(db);
    r.reached = r.from;
    if (r.from > latestSchemaVersion())
        throw DbError(
            QStringLiteral("o banco está na versão %1 do esquema, mais nova que a deste programa (%2); "
                           "instale a versão do programa que o criou")
                .arg(r.from)
                .arg(latestSchemaVersion()));
    if (r.from == latestSchemaVersion()) return r;
    if (r.from > 0) {
        if (!QDir().mkpath(backupFolder))
            throw DbError(QStringLiteral("a pasta das cópias %1 não pôde ser criada").arg(backupFolder));
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        const bool sqlite = db.dialect().engine() == Dialect::Engine::Sqlite;
        r.backup = QDir(backupFolder)
                       .filePath(QStringLiteral("%1-esquema%2-%3.%4")
                                     .arg(sqlite ? QStringLiteral("ore") : db.url().dbName)
                                     .arg(r.from)
                                     .arg(stamp, sqlite ? QStringLiteral("db") : QStringLiteral("dump")));
        if (sqlite)
            backupSqlite(db, r.backup);
        else
            backupPostgres(db.url(), r.backup);
    }
    r.reached = migrate(db);
    return r;
}

}  // namespace ore::server
