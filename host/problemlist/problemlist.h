#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QTableWidget;

namespace ore::data {
class ClientDataSet;
}

namespace ore::problemlist {

// Screen ORE00610: a message over a read-only list of the rows of a data set, under the labels of
// its visible fields.
class TfrmListaProblemas : public QDialog {
    Q_OBJECT
public:
    TfrmListaProblemas(ore::data::ClientDataSet& rows, const QString& message, QWidget* parent = nullptr);

    QLabel* lblMensagem = nullptr;
    QTableWidget* grdProblemas = nullptr;
    QLabel* lblTotal = nullptr;

protected:
    // Appearing, the screen announces its message and the number of problems.
    void showEvent(QShowEvent* event) override;
};

}  // namespace ore::problemlist

// Entry for the host's LoadBPL: [0] data-set handle (32-bit integer), [1] message.
extern "C" __attribute__((visibility("default"))) void IniProcParams(const QVariantList* params);
