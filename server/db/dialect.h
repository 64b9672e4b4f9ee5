#pragma once

#include <dburl/dburl.h>

#include <QString>
#include <QStringList>
#include <memory>

namespace ore::server {

// Everything that differs between SQLite and PostgreSQL, in one place.
class Dialect {
public:
    using Engine = ore::db::Engine;

    virtual ~Dialect() = default;
    virtual Engine engine() const = 0;
    virtual QString name() const = 0;

    // SQLite takes the database write lock up front so that a withdrawal never reads stock that another
    // writer is about to change; PostgreSQL starts an ordinary transaction and locks the rows it changes.
    virtual QString beginWrite() const = 0;
    // A consistent snapshot for multi-statement reads.
    virtual QString beginRead() const = 0;
    // Appended to a SELECT that reads rows about to be changed ("" on SQLite, whose lock is database-wide).
    virtual QString forUpdate() const = 0;
    // Taken first in each step of a schema migration, until the step's transaction ends, so that servers
    // started together migrate one after another ("" on SQLite, whose write transaction is exclusive).
    virtual QString migrationLock() const = 0;

    // Column types of the schema.
    virtual QString idColumn() const = 0;  // surrogate key filled by the database
    virtual QString dateType() const = 0;
    virtual QString timestampType() const = 0;

    // INSERT ... ON CONFLICT (keys) DO UPDATE SET the other columns; placeholders in column order.
    virtual QString upsert(const QString& table, const QStringList& keys, const QStringList& values) const;
    // INSERT ... ON CONFLICT (keys) DO NOTHING.
    virtual QString insertIgnore(const QString& table, const QStringList& keys,
                                 const QStringList& values) const;

    static std::unique_ptr<Dialect> create(Engine engine);
};

}  // namespace ore::server
