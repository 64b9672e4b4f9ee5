/*
 * Keeps one shared read-only SQL connection and runs text queries on it, loading each result into
 * a client data set. A query joins its SQL lines, rewrites named parameters as positional marks,
 * asks the shared module for the connection, binds, executes and copies the rows. The module
 * compares the session's URL with the one it opened, so a changed URL leads to a reconnect at the
 * next query. Parsing is repeated when the SQL text has changed, and parameter values carry over
 * by name.
 */
#include "dbgeral.h"

#include "session.h"

#include <data/clientdataset.h>
#include <data/columnstore.h>
#include <data/errors.h>
#include <dburl/dburl.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace ore::host {

namespace {

// Prefers the server's own message and falls back to the driver's, which is what remains when the
// server was never reached.
QString describe(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    return text;
}

}  // namespace

// --- TdtmDBGeral ------------------------------------------------------------------------------

TdtmDBGeral& dtmDBGeral() {
    // Built on the first call and shared by all callers, so opening or closing it affects every
    // query.
    static TdtmDBGeral instance;
    return instance;
}

TdtmDBGeral::Target TdtmDBGeral::parseUrl(const QString& url) {
    // The same reading as the application server's.
    QString why;
    const std::optional<ore::db::DbUrl> u = ore::db::DbUrl::read(url, &why);
    if (!u) throw ore::Error(QStringLiteral("Endereço do banco de dados inválido: %1").arg(why));
    Target t;
    if (u->engine == ore::db::Engine::Sqlite) {
        // A file database needs only its path; the other settings keep their defaults, such as
        // port -1.
        t.driver = QStringLiteral("QSQLITE");
        t.databaseName = u->path;
        return t;
    }
    t.driver = QStringLiteral("QPSQL");
    t.databaseName = u->dbName;
    t.host = u->host;
    t.port = u->port;
    t.user = u->user;
    t.password = u->password;
    return t;
}

// The old connection is dropped before the new URL is parsed, so a bad URL throws with nothing
// open.
void TdtmDBGeral::open(const QString& url) {
    close();
    const Target t = parseUrl(url);
    static int serial = 0;
    // Qt finds connections by name in a global registry. The counter gives each attempt a fresh
    // name, and a failed attempt uses up its number too.
    m_connectionName = QStringLiteral("ore-dtmDBGeral-%1").arg(++serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(t.driver, m_connectionName);
    db.setDatabaseName(t.databaseName);
    if (t.driver == QLatin1String("QSQLITE")) {
        // Look-ups only: the application server owns every write.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        // Settings absent from the URL are not passed on, which leaves libpq to apply its own
        // defaults.
        if (!t.host.isEmpty()) db.setHostName(t.host);
        if (t.port > 0) db.setPort(t.port);
        if (!t.user.isEmpty()) db.setUserName(t.user);
        if (!t.password.isEmpty()) db.setPassword(t.password);
        db.setConnectOptions(QStringLiteral("connect_timeout=5"));
    }
    if (!db.open()) {
        const QString why = describe(db.lastError());
        // Qt requires that no handle to a connection is alive when it is removed, so db is emptied
        // first. The error text has to be read before that.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connectionName.clear();
        throw ore::Error(QStringLiteral("Não foi possível abrir o banco de dados: %1").arg(why));
    }
    // PostgreSQL has no read-only open option like the SQLite one above, so the session is asked
    // to make its later transactions read only.
    if (t.driver == QLatin1String("QPSQL")) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    }
    // Recorded only after a successful open, because database() compares it with the session's
    // URL.
    m_url = url;
}

void TdtmDBGeral::close() {
    if (m_connectionName.isEmpty()) return;
    {
        // The inner block destroys this handle before removeDatabase runs. The false argument
        // looks the connection up without opening it.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isOpen()) db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
    m_url.clear();
}

bool TdtmDBGeral::isOpen() const {
    return !m_connectionName.isEmpty() && QSqlDatabase::database(m_connectionName, false).isOpen();
}

// An empty session URL is an error only while no connection exists; one that is already open stays
// in use. A non-empty URL that differs from m_url closes the current connection and opens the new
// one.
QSqlDatabase TdtmDBGeral::database() {
    const QString wanted = session().databaseUrl;
    if (wanted.isEmpty() && m_connectionName.isEmpty())
        throw ore::Error(QStringLiteral("O banco de dados do sistema não foi configurado."));
    if (!isOpen() || (!wanted.isEmpty() && wanted != m_url)) open(wanted.isEmpty() ? m_url : wanted);
    return QSqlDatabase::database(m_connectionName, false);
}

// --- TADOIBQuery ------------------------------------------------------------------------------

TADOIBQuery::TADOIBQuery(QString name, QObject* parent) : QObject(parent) {
    setObjectName(name);
    // The data set is a child of the query, so QObject deletes it, and fromDataSet can find the
    // query through its parent.
    m_query = new ore::data::ClientDataSet(name, this);
}

TADOIBQuery::~TADOIBQuery() = default;

TADOIBQuery* TADOIBQuery::fromDataSet(const ore::data::ClientDataSet* dataSet) {
    return dataSet ? qobject_cast<TADOIBQuery*>(dataSet->parent()) : nullptr;
}

ore::data::Field& TADOIBQuery::addField(const QString& name, ore::data::FieldKind kind, int size) {
    return m_query->addField(name, kind, size);
}

// Turns every :NAME outside quotes and comments into '?' and remembers the names in order.
// "::" (a PostgreSQL cast) is left alone.
void TADOIBQuery::parseParams() {
    const QString text = SQL.join(QLatin1Char('\n'));
    // The second test lets the first parse of an empty SQL run, since m_parsedFor starts out empty
    // as well.
    if (text == m_parsedFor && !m_sqlText.isEmpty()) return;
    QString out;
    QStringList names;
    out.reserve(text.size());
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        // Quoted text is copied whole, so a colon or dash inside it means nothing. A doubled
        // quote, as in 'd''agua', is skipped as a pair and does not end the text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int start = i;
            ++i;
            while (i < n) {
                if (text[i] == c) {
                    if (i + 1 < n && text[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            out += text.mid(start, i - start + 1);
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            const int end = text.indexOf(QLatin1Char('\n'), i);
            const int stop = end < 0 ? n : end;
            out += text.mid(i, stop - i);
            // Stops one short so that the loop's ++i lands on the line break, which is then copied
            // and still ends the comment in the output.
            i = stop - 1;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < n && text[i + 1] == QLatin1Char(':')) {
                out += QLatin1String("::");
                ++i;
                continue;
            }
            int j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_'))) ++j;
            // A colon counts only when a name follows and no letter or digit precedes it. "b = :x"
            // gives "b = ?" with the name X, while 12:30 stays as it is.
            if (j > i + 1 && !(i > 0 && (text[i - 1].isLetterOrNumber()))) {
                names << text.mid(i + 1, j - i - 1).toUpper();
                out += QLatin1Char('?');
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    m_sqlText = out;
    m_placeholders = names;
    m_parsedFor = text;
    // Rebuilds the map from the names now in use: known names keep their values, new ones start
    // unset, vanished ones are dropped. With ":a + :A" there are two placeholders but one
    // parameter.
    QMap<QString, TADOIBParam> kept;
    for (const QString& name : names) {
        if (kept.contains(name)) continue;
        kept.insert(name, m_params.value(name, TADOIBParam(name)));
    }
    m_params = kept;
}

QStringList TADOIBQuery::paramNames() const {
    const_cast<TADOIBQuery*>(this)->parseParams();
    QStringList seen;
    for (const QString& n : m_placeholders)
        if (!seen.contains(n)) seen << n;
    return seen;
}

// The reference points into m_params, which a parse of changed SQL replaces, so fetch it again
// after editing SQL.
TADOIBParam& TADOIBQuery::ParamByName(const QString& name) {
    parseParams();
    auto it = m_params.find(name.toUpper());
    if (it == m_params.end())
        throw ore::Error(
            QStringLiteral("Parâmetro %1 não encontrado na consulta %2.").arg(name, objectName()));
    return it.value();
}

void TADOIBQuery::Open() {
    using namespace ore::data;
    // An active query is not run again; new SQL or parameter values take effect after Close().
    if (m_query->active()) return;
    parseParams();
    m_error = QSqlError();
    QSqlDatabase db = dtmDBGeral().database();
    QSqlQuery q(db);
    // Rows are read once from first to last, so the driver need not cache them. This must be set
    // before the query executes.
    q.setForwardOnly(true);
    if (!q.prepare(m_sqlText)) {
        m_error = q.lastError();
        throw ore::Error(QStringLiteral("Erro na consulta %1: %2").arg(objectName(), describe(m_error)));
    }
    // Binding goes by position, so a name used twice is bound twice. An unset parameter is sent as
    // a null string.
    for (int i = 0; i < m_placeholders.size(); ++i) {
        const QVariant v = m_params.value(m_placeholders[i]).value();
        q.bindValue(i, v.isValid() ? v : QVariant(QMetaType::fromType<QString>()));
    }
    if (!q.exec()) {
        m_error = q.lastError();
        throw ore::Error(QStringLiteral("Erro na consulta %1: %2").arg(objectName(), describe(m_error)));
    }

    const QSqlRecord rec = q.record();
    QList<PacketField> fields;
    QList<int> columns;  // result column of each packet field
    // Declared fields decide the order and types, and the first column with a matching name wins.
    // A declared field without a column throws, while surplus columns are ignored.
    if (m_query->fieldCount() > 0) {
        for (int f = 0; f < m_query->fieldCount(); ++f) {
            const Field& field = m_query->field(f);
            int col = -1;
            for (int c = 0; c < rec.count(); ++c)
                if (rec.fieldName(c).compare(field.fieldName(), Qt::CaseInsensitive) == 0) {
                    col = c;
                    break;
                }
            if (col < 0)
                throw ore::Error(QStringLiteral("Campo %1 não encontrado no resultado da consulta %2.")
                                     .arg(field.fieldName(), objectName()));
            fields << PacketField{field.fieldName(), field.kind(), field.size()};
            columns << col;
        }
    } else {
        for (int c = 0; c < rec.count(); ++c) {
            fields << PacketField{rec.fieldName(c).toUpper(), FieldKind::String, 0};
            columns << c;
        }
    }
    DataPacket packet(fields);
    QVariantList row;
    while (q.next()) {
        row.clear();
        for (int i = 0; i < fields.size(); ++i) {
            QVariant v = ore::data::convertValue(fields[i].kind, q.value(columns[i]), fields[i].name);
            // Size 0 means no limit. With size 3, "ABCD" is stored as "ABC"; nulls pass through
            // untouched.
            if (fields[i].kind == FieldKind::String && fields[i].size > 0 && v.isValid()) {
                QString s = v.toString();
                if (s.size() > fields[i].size) v = s.left(fields[i].size);
            }
            row << v;
        }
        packet.appendRow(row);
    }
    // Handed over only after the reading loop, so an exception thrown above leaves the data set as
    // it was.
    m_query->setData(packet);
}

void TADOIBQuery::Close() {
    m_query->close();
}

bool TADOIBQuery::IsEmpty() const {
    return m_query->isEmpty();
}

bool TADOIBQuery::Active() const {
    return m_query->active();
}

}  // namespace ore::host
