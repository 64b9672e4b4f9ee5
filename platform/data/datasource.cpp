/*
 * Forwards one data set's state changes as a signal and then to a single replaceable reaction,
 * listening only while a data set is attached.
 */
#include "datasource.h"

namespace ore::data {

DataSource::DataSource(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    setObjectName(m_name);
}

DataSource::~DataSource() {
    if (m_dataSet) m_dataSet->removeStateListener(m_listener);
}

DataSetState DataSource::state() const {
    return m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
}

void DataSource::setDataSet(ClientDataSet* ds) {
    if (ds == m_dataSet) return;
    const DataSetState before = state();
    if (m_dataSet) {
        m_dataSet->removeStateListener(m_listener);
        QObject::disconnect(m_conn);
    }
    m_dataSet = ds;
    m_listener = 0;
    if (ds) {
        m_listener = ds->addStateListener([this](DataSetState s) { notify(s); });
        // When destroyed fires, the derived part of the data set is already gone, so the pointer
        // is only dropped and removeStateListener is not called.
        m_conn = connect(ds, &QObject::destroyed, this, [this] {
            m_dataSet = nullptr;
            m_listener = 0;
        });
    }
    Q_EMIT dataSetChanged();
    // Replacing an inactive data set with none leaves the state equal, so only dataSetChanged goes
    // out.
    if (state() != before) notify(state());
}

void DataSource::notify(DataSetState s) {
    Q_EMIT stateChanged(s);
    // Copy: the reaction may replace or detach itself while it runs.
    const Reaction r = m_onStateChange;
    if (r) r(*this);
}

}  // namespace ore::data
