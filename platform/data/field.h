#pragma once

#include "dataexport.h"

#include "datapacket.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace ore::data {

class ClientDataSet;

// One declared field of a data set. Reads and writes act on the data set's active row
// (the cursor row, the row being edited, or the row a grid is drawing).
class ORE_DATA_EXPORT Field {
public:
    // displayText true for the display text, false for the edit text.
    using GetTextHandler = std::function<QString(Field& sender, bool displayText)>;

    Field(ClientDataSet& owner, QString name, FieldKind kind, int size);

    ClientDataSet& dataSet() const { return *m_owner; }
    const QString& fieldName() const { return m_name; }
    FieldKind kind() const { return m_kind; }
    int size() const { return m_size; }  // String without a size holds 20 characters
    int index() const;                   // position among the data set's fields

    // Settings
    QString displayLabel() const;  // the field name when none is set
    void setDisplayLabel(const QString& label) { m_displayLabel = label; }
    bool visible() const { return m_visible; }
    void setVisible(bool v) { m_visible = v; }
    int displayWidth() const;  // characters; from the size when none is set
    void setDisplayWidth(int w) { m_displayWidth = w; }
    const QString& displayFormat() const { return m_displayFormat; }  // e.g. "#,##0.000"
    void setDisplayFormat(const QString& f) { m_displayFormat = f; }
    const QString& editFormat() const { return m_editFormat; }  // e.g. "0.000"
    void setEditFormat(const QString& f) { m_editFormat = f; }
    std::optional<double> minValue() const { return m_min; }
    std::optional<double> maxValue() const { return m_max; }
    void setRange(double min, double max) {
        m_min = min;
        m_max = max;
    }
    bool required() const { return m_required; }
    void setRequired(bool r) { m_required = r; }
    const QString& editMask() const { return m_editMask; }  // host notation, e.g. "9999;0; "
    void setEditMask(const QString& m) { m_editMask = m; }
    int tag() const { return m_tag; }
    void setTag(int t) { m_tag = t; }
    void setOnGetText(GetTextHandler h) { m_onGetText = std::move(h); }
    const GetTextHandler& onGetText() const { return m_onGetText; }

    // Value of the active row
    QVariant value() const;
    void setValue(const QVariant& v);  // needs edit or insert state; range check (DataError, value kept)
    bool isNull() const;
    void clear();
    QString asString() const;  // null reads as ""
    double asFloat() const;    // null reads as 0
    qint64 asInteger() const;  // null reads as 0
    QDateTime asDateTime() const;
    bool asBoolean() const;
    void setAsString(const QString& v) { setValue(v); }
    void setAsFloat(double v) { setValue(v); }
    void setAsInteger(qint64 v) { setValue(v); }
    void setAsDateTime(const QDateTime& v) { setValue(v); }
    void setAsBoolean(bool v) { setValue(v); }

    // Texts: through the text handler when one is set, otherwise formatted (display format and
    // edit mask for the display text, edit format for the edit text), pt_BR separators.
    QString displayText() const;
    QString text() const;            // edit text
    void setText(const QString& t);  // parses with pt_BR separators; empty text stores null
    // The field's own test of a character typed into its editor: numbers refuse letters and
    // everything else that cannot be part of one; the other kinds take any character.
    bool isValidChar(QChar c) const;

private:
    ClientDataSet* m_owner;
    QString m_name;
    FieldKind m_kind;
    int m_size;
    QString m_displayLabel;
    bool m_visible = true;
    int m_displayWidth = 0;
    QString m_displayFormat;
    QString m_editFormat;
    std::optional<double> m_min;
    std::optional<double> m_max;
    bool m_required = false;
    QString m_editMask;
    int m_tag = 0;
    GetTextHandler m_onGetText;
};

}  // namespace ore::data
