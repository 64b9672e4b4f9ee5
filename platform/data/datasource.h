#pragma once

#include "dataexport.h"

#include "clientdataset.h"

#include <QObject>
#include <functional>

namespace ore::data {

// Binds controls to a data set and relays its state changes to a reaction that can be
// detached (set to nullptr) and re-attached.
class ORE_DATA_EXPORT DataSource : public QObject {
    Q_OBJECT
public:
    using Reaction = std::function<void(DataSource&)>;

    explicit DataSource(QString name = {}, QObject* parent = nullptr);
    ~DataSource() override;
    const QString& name() const { return m_name; }

    void setDataSet(ClientDataSet* ds);
    ClientDataSet* dataSet() const { return m_dataSet; }
    DataSetState state() const;

    void setOnStateChange(Reaction r) { m_onStateChange = std::move(r); }
    const Reaction& onStateChange() const { return m_onStateChange; }

Q_SIGNALS:
    void dataSetChanged();
    void stateChanged(ore::data::DataSetState state);

private:
    QString m_name;
    ClientDataSet* m_dataSet = nullptr;
    Reaction m_onStateChange;
    QMetaObject::Connection m_conn;
    int m_listener = 0;
    void notify(DataSetState s);
};

}  // namespace ore::data
