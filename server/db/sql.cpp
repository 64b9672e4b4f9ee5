/*
 * Turns what the server holds in Qt types into the values a statement binds, and an engine's
 * failure into the exception callers catch. A list is converted entry by entry, and dates and
 * texts pass through the text constructor and its NUL check.
 */
#include "server/db/sql.h"

#include "server/db/rpcerror.h"

#include <QDate>
#include <QDateTime>

namespace ore::server {

Value::Value(const QString& text) : m_type(Type::Text), m_text(text.toUtf8()) {
    // Neither engine keeps a NUL inside a text the same way (libpq ends the value there), so no text
    // with one reaches a statement: the caller hears why instead of having its text cut short.
    if (m_text.contains('\0'))
        throw RpcError(ErrorCode::Refused,
                       QStringLiteral("Texto com caractere nulo (U+0000) não é aceito pelo banco de dados."));
}

Value::Value(const QVariant& v) {
    // Returning early leaves the member defaults, which mean SQL null. In Qt 6 a null QString
    // inside a QVariant does not count as null, so it binds as empty text.
    if (!v.isValid() || v.isNull()) return;
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::UChar:
            m_type = Type::Int;
            m_int = v.toLongLong();
            return;
        case QMetaType::Bool:
            m_type = Type::Int;
            m_int = v.toBool() ? 1 : 0;
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            m_type = Type::Real;
            m_real = v.toDouble();
            return;
        case QMetaType::QDate:
            *this = Value(v.toDate().toString(QStringLiteral("yyyy-MM-dd")));
            return;
        // Fractions of a second and the time zone are dropped: 14:05:09.750 binds as 14:05:09.
        case QMetaType::QDateTime:
            *this = Value(v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            return;
        // Strings land here too.
        default:
            *this = Value(v.toString());
            return;
    }
}

Params::Params(const QVariantList& values) {
    reserve(values.size());
    for (const QVariant& v : values) append(Value(v));
}

void throwEngineError(const EngineError& error, const QString& sql, bool retryable) {
    QString text = error.code.isEmpty() ? error.message : error.code + QStringLiteral(": ") + error.message;
    // simplified() folds a multi-line statement into one line, giving for example "5: database is
    // locked -- DELETE FROM t WHERE id = ?".
    if (!sql.isEmpty()) text += QStringLiteral(" -- ") + sql.simplified();
    throw DbError(text, retryable);
}

}  // namespace ore::server
