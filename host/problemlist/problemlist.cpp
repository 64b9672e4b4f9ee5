#include "problemlist.h"

#include <host/loadbpl.h>
#include <host/qthostui.h>

#include <data/clientdataset.h>
#include <data/errors.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace ore::problemlist {

TfrmListaProblemas::TfrmListaProblemas(ore::data::ClientDataSet& rows, const QString& message,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmListaProblemas"));
    setWindowTitle(QStringLiteral("Lista de Problemas"));
    auto* lay = new QVBoxLayout(this);
    lblMensagem = new QLabel(message, this);
    lblMensagem->setObjectName(QStringLiteral("lblMensagem"));
    lblMensagem->setTextFormat(Qt::PlainText);
    lblMensagem->setWordWrap(true);
    QFont f = lblMensagem->font();
    f.setBold(true);
    lblMensagem->setFont(f);
    lay->addWidget(lblMensagem);
    grdProblemas = new QTableWidget(this);
    grdProblemas->setObjectName(QStringLiteral("grdProblemas"));
    grdProblemas->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdProblemas->setSelectionMode(QAbstractItemView::SingleSelection);
    ore::host::fillRowsTable(*grdProblemas, rows);
    lay->addWidget(grdProblemas, 1);
    const int n = grdProblemas->rowCount();
    lblTotal =
        new QLabel(n == 1 ? QStringLiteral("1 registro") : QStringLiteral("%1 registros").arg(n), this);
    lblTotal->setObjectName(QStringLiteral("lblTotal"));
    lay->addWidget(lblTotal);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    lay->addWidget(buttons);
    resize(qBound(420, grdProblemas->horizontalHeader()->length() + 40, 900), 360);
}

}  // namespace ore::problemlist

extern "C" void IniProcParams(const QVariantList* params) {
    if (!params || params->size() != 2)
        throw ore::Error(QStringLiteral("Lista de problemas: são esperados 2 parâmetros."));
    bool ok = false;
    const qint32 handle = params->at(0).toInt(&ok);
    ore::data::ClientDataSet* rows = ok ? ore::host::resolveDataSet(handle) : nullptr;
    if (!rows)
        throw ore::Error(QStringLiteral("Lista de problemas: o conjunto de dados informado não existe."));
    ore::problemlist::TfrmListaProblemas dlg(*rows, params->at(1).toString(),
                                             ore::host::QtHostUi::dialogParent());
    dlg.exec();
}
