#pragma once

#include <QString>
#include <QVariant>

namespace ore::data {

// One parameter of a query, set as text (or any value) before the query runs: the station's
// look-ups and the report layouts' queries alike.
class QueryParam {
public:
    explicit QueryParam(QString name = {}) : m_name(std::move(name)) {}
    const QString& name() const { return m_name; }
    void setAsString(const QString& v) { m_value = v; }
    QString asString() const { return m_value.toString(); }
    void setValue(const QVariant& v) { m_value = v; }
    const QVariant& value() const { return m_value; }
    void clear() { m_value = QVariant(); }

private:
    QString m_name;
    QVariant m_value;
};

}  // namespace ore::data
