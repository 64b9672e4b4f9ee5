#pragma once

#include "dataexport.h"

#include "datapacket.h"
#include "errors.h"
#include "field.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace ore::data {

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum LocateOption { LocateDefault = 0, LocateCaseInsensitive = 1, LocatePartialKey = 2 };
using LocateOptions = int;

// In-memory data set: declared fields, typed column-wise rows, a cursor, a change log.
// Row numbers at this surface are positions in the visible order (filter and index applied).
class ORE_DATA_EXPORT ClientDataSet : public QObject {
    Q_OBJECT
public:
    using Event = std::function<void(ClientDataSet&)>;  // may throw ore::Abort to abandon

    explicit ClientDataSet(QString name = {}, QObject* parent = nullptr);
    ~ClientDataSet() override;

    const QString& name() const { return m_name; }

    // Fields: declared while closed.
    Field& addField(const QString& name, FieldKind kind, int size = 0);
    Field* findField(const QString& name) const;    // case-insensitive
    Field& fieldByName(const QString& name) const;  // DataError naming the field when absent
    int fieldCount() const;
    Field& field(int index) const;

    // Opening and closing
    void createDataSet();                    // opens empty from the declared fields
    void setData(const DataPacket& packet);  // replaces everything; binds columns by name
    DataPacket data() const;                 // fields, rows and the unmerged change log
    void close();
    bool active() const;
    void emptyDataSet();

    // Cursor
    int recordCount() const;  // 0 when closed
    bool isEmpty() const;     // true when closed
    int recNo() const;        // current visible row, -1 when empty or closed
    bool bof() const;
    bool eof() const;
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    bool locate(const QString& fieldNames, const QVariantList& values, LocateOptions options = LocateDefault);

    // States
    DataSetState state() const;
    bool inEditMode() const;  // edit or insert
    void edit();              // on an empty data set behaves as insert
    void insert();            // new row at the cursor
    void append();            // new row at the end
    void post();
    void cancel();
    void deleteRecord();

    // Change log
    int changeCount() const;
    void mergeChangeLog();
    void cancelUpdates();  // also ends a pending edit

    // Filter ("TIDLANCRETIORE <> NULL ", "A = 'x' AND (B > 1 OR NOT C = NULL)") and index ("A;B;C")
    void setFilter(const QString& expression);  // DataError on a malformed expression
    const QString& filter() const;
    void setFiltered(bool on);
    bool filtered() const;
    void setIndexFieldNames(const QString& names);
    const QString& indexFieldNames() const;

    // Controls that show the data set stop following it while disabled (nesting counts).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // State listeners are plain callbacks, not Qt connections, so that an ore::Abort thrown by a
    // reaction travels back to the caller without crossing a Qt frame. DataSource uses them.
    using StateListener = std::function<void(DataSetState)>;
    int addStateListener(StateListener listener);
    void removeStateListener(int id);

    // The value that field(fieldIndex).value() gives on visible row `row`, without moving the cursor.
    QVariant valueAt(int row, int fieldIndex) const;
    bool modified() const;  // edit or insert state with a value changed since edit()/insert()

    // Events
    Event beforeInsert;
    Event beforePost;
    Event afterPost;
    Event afterOpen;
    Event afterScroll;

    // Reads a row other than the cursor's (grids draw every row through the fields' texts).
    // While the scope lives, the fields read that visible row; no cursor move is signalled.
    class ActiveRowScope {
    public:
        ActiveRowScope(const ClientDataSet& ds, int row);
        ~ActiveRowScope();
        ActiveRowScope(const ActiveRowScope&) = delete;
        ActiveRowScope& operator=(const ActiveRowScope&) = delete;

    private:
        const ClientDataSet& m_ds;
        int m_saved;
    };

Q_SIGNALS:
    // Emitted only while controls are enabled; enableControls() ends with reset() and cursorMoved().
    void aboutToReset();
    void reset();  // opened, closed, reloaded, refiltered, resorted
    void rowAboutToBeInserted(int row);
    void rowInserted(int row);
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    void cursorMoved(int row);
    void stateChanged(ore::data::DataSetState state);

private:
    friend class Field;
    void insertRow(bool atEnd);
    struct Impl;
    QString m_name;
    std::unique_ptr<Impl> d;
};

}  // namespace ore::data
