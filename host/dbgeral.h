#pragma once

#include "hostexport.h"

#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <data/datapacket.h>
#include <data/queryparam.h>

namespace ore::data {
class ClientDataSet;
class Field;
}  // namespace ore::data

namespace ore::host {

// The host data module: the one database connection of the client for read-only look-ups.
// The URL is the session's: "sqlite:PATH" or "postgresql://user@host:port/db?host=/socket/dir".
class ORE_HOST_EXPORT TdtmDBGeral {
public:
    // The open connection; opens the session's database on first use or when the URL changed.
    // Throws ore::Error with a Portuguese text when it cannot be opened.
    QSqlDatabase database();
    void open(const QString& url);
    void close();
    bool isOpen() const;
    const QString& url() const { return m_url; }

    // Parses a database URL into a driver and its settings; throws ore::Error for a bad URL.
    struct Target {
        QString driver;  // QSQLITE | QPSQL
        QString databaseName;
        QString host;
        int port = -1;
        QString user;
        QString password;
    };
    static Target parseUrl(const QString& url);

private:
    QString m_url;
    QString m_connectionName;
};

ORE_HOST_EXPORT TdtmDBGeral& dtmDBGeral();

// One query parameter, set as text (or any value) before Open.
using TADOIBParam = ore::data::QueryParam;

// Fields of a query are the fields of its data set.
using TADOIBStringField = ore::data::Field;

// A read-only query on dtmDBGeral. Its SQL lines may name parameters as :NAME (bound, never
// spliced into the text). Its rows are offered to data sources through its Query() data set, whose
// fields are declared beforehand like persistent fields (name, kind, size, label, visible, text
// handler): the opened rows bind to them by column name. A query without declared fields gets a
// string field per column.
class ORE_HOST_EXPORT TADOIBQuery : public QObject {
    Q_OBJECT
public:
    explicit TADOIBQuery(QString name = {}, QObject* parent = nullptr);
    ~TADOIBQuery() override;

    QStringList SQL;

    ore::data::ClientDataSet& Query() const { return *m_query; }
    // Declares a field of Query() (while closed).
    ore::data::Field& addField(const QString& name, ore::data::FieldKind kind = ore::data::FieldKind::String,
                               int size = 0);

    // The parameter of that name (case-insensitive); ore::Error when the SQL has none of that name.
    TADOIBParam& ParamByName(const QString& name);
    QStringList paramNames() const;  // in order of first appearance

    void Open();  // runs the SQL and fills Query(); throws ore::Error on a database error
    void Close();
    bool IsEmpty() const;  // also true while closed
    bool Active() const;
    // What the database said when Open last failed there; invalid after a good Open.
    const QSqlError& lastError() const { return m_error; }

    // The query whose Query() this data set is, or null.
    static TADOIBQuery* fromDataSet(const ore::data::ClientDataSet* dataSet);

private:
    void parseParams();
    QString m_parsedFor;
    QString m_sqlText;                    // the SQL with every :NAME replaced by '?'
    QStringList m_placeholders;           // parameter name of each '?', in order
    QMap<QString, TADOIBParam> m_params;  // by upper-case name
    ore::data::ClientDataSet* m_query = nullptr;
    QSqlError m_error;
};

}  // namespace ore::host
