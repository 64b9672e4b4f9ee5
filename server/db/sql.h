#pragma once

// The server's own access to the engines: bound values, result cursors and the per-thread connection
// with its prepared statements. SQLite through its C API, PostgreSQL through libpq (extended protocol:
// values always travel as parameters, never inside the SQL text).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ore::server {

// One bound value: null, a 64-bit integer, a double or a UTF-8 text.
class Value {
public:
    enum class Type { Null, Int, Real, Text };

    Value() = default;
    Value(std::nullptr_t) {}
    template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T v) : m_type(Type::Int), m_int(qint64(v)) {}
    Value(double v) : m_type(Type::Real), m_real(v) {}
    Value(const QString& text);
    Value(QLatin1String text) : Value(QString(text)) {}
    Value(const char* utf8) : Value(QString::fromUtf8(utf8)) {}
    // Null, numbers, texts; a QDate as yyyy-MM-dd, a QDateTime as yyyy-MM-dd HH:mm:ss.
    Value(const QVariant& v);

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Type::Null; }
    qint64 toInt() const { return m_int; }
    double toReal() const { return m_real; }
    const QByteArray& utf8() const { return m_text; }

private:
    Type m_type = Type::Null;
    qint64 m_int = 0;
    double m_real = 0;
    QByteArray m_text;
};

// The values of one statement, bound to its ? marks in order.
class Params : public QList<Value> {
public:
    Params() = default;
    Params(std::initializer_list<Value> values) : QList<Value>(values) {}
    Params(const QList<Value>& values) : QList<Value>(values) {}
    Params(const QVariantList& values);
};

// Rows of values of equal width bound one after the other to the marks of one statement (a multi-row
// INSERT), without copying them into one list.
struct ParamSpan {
    const Params* rows = nullptr;
    qsizetype count = 0;
    qsizetype width = 0;
    // The values live until the cursor is gone (and every row of it read): the engine may bind them in
    // place instead of copying each text.
    bool outlivesCursor = false;
    ParamSpan() = default;
    explicit ParamSpan(const Params& one) : rows(&one), count(1), width(one.size()) {}
    ParamSpan(const Params* first, qsizetype n, qsizetype w) : rows(first), count(n), width(w) {}
    qsizetype size() const { return count * width; }
    const Value& operator[](qsizetype i) const { return rows[i / width][i % width]; }
};

// What an engine reported: SQLSTATE on PostgreSQL, the extended result code on SQLite.
struct EngineError {
    QString code;
    QString message;  // the engine's primary message, without the detail lines that quote values
    bool connectionLost = false;
};

class CursorImpl {
public:
    virtual ~CursorImpl() = default;
    virtual bool next() = 0;
    virtual int columns() const = 0;
    virtual bool isNull(int c) const = 0;
    virtual std::string_view bytes(int c) const = 0;  // text as UTF-8, valid until the next row
    virtual qint64 int64(int c) const = 0;
    virtual double real(int c) const = 0;
    virtual QVariant value(int c) const = 0;
    virtual qint64 affected() const = 0;
};

// The rows of one statement, read forward once, with typed getters: no QVariant per value unless
// value() is asked for. Positioned before the first row.
class Cursor {
public:
    Cursor() = default;
    explicit Cursor(std::unique_ptr<CursorImpl> impl) : m(std::move(impl)) {}
    Cursor(Cursor&&) noexcept = default;
    Cursor& operator=(Cursor&&) noexcept = default;

    bool next() { return m && m->next(); }
    int columns() const { return m ? m->columns() : 0; }
    bool isNull(int c) const { return m->isNull(c); }
    std::string_view bytes(int c) const { return m->bytes(c); }
    QString text(int c) const {
        const std::string_view b = m->bytes(c);
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    qint64 int64(int c) const { return m->int64(c); }
    int int32(int c) const { return int(m->int64(c)); }
    double real(int c) const { return m->real(c); }
    // The engine's own type as a QVariant: for the few places that do not know what they read.
    QVariant value(int c) const { return m->value(c); }
    // Rows an INSERT, UPDATE or DELETE changed.
    qint64 numRowsAffected() const { return m ? m->affected() : 0; }
    // Lets go of the statement before the cursor goes out of scope.
    void finish() { m.reset(); }

private:
    std::unique_ptr<CursorImpl> m;
};

// One engine session, used by one thread at a time. Each engine tells which of its failures are worth
// running the transaction again (DbError::retryable): lock timeouts, serialization failures, deadlocks.
// Statements are prepared on first use and kept, up to a bound, for as long as the connection lives.
class Connection {
public:
    virtual ~Connection() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // A statement without values, not kept (BEGIN, COMMIT, DDL). Throws DbError.
    virtual void run(const QByteArray& sql) = 0;
    // A statement with ? marks, prepared once per connection. Throws DbError.
    Cursor exec(const QString& sql, const Params& params) { return execSpan(sql, ParamSpan(params)); }
    virtual Cursor execSpan(const QString& sql, const ParamSpan& params) = 0;
    // The same statement once per row of values, in one go where the engine allows (a pipeline on
    // PostgreSQL). Returns the rows each run changed.
    virtual std::vector<qint64> execBatch(const QString& sql, const QList<Params>& rows) = 0;
};

struct DbUrl;
// Opens a connection; throws DbError with a readable reason.
std::unique_ptr<Connection> openSqlite(const DbUrl& url, int lockTimeoutMs, bool createMissing);
std::unique_ptr<Connection> openPostgres(const DbUrl& url, int lockTimeoutMs);

// A failure of the engine as a DbError: code, primary message and the statement (its ? marks, never
// its values).
[[noreturn]] void throwEngineError(const EngineError& error, const QString& sql, bool retryable);

}  // namespace ore::server
