/*
 * Checks that a search has rows to offer before hostUi() shows it, and hands the pick back through
 * the caller's list or the data set's current row.
 */
#include "pesquisa.h"

#include "dbgeral.h"
#include "hostui.h"
#include "icons.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>

#include <QApplication>

namespace ore::host {

void PesquisaLista(ore::data::DataSource& source, const QString& keyField, const QString& title, bool flag,
                   QString& list) {
    (void)flag;
    if (!source.dataSet()) throw ore::Error(QStringLiteral("Pesquisa sem conjunto de dados."));
    // A copy goes in, so list changes only when listSearch returns true.
    QString picked = list;
    if (hostUi().listSearch(source, keyField, title, picked)) list = picked;
}

void Procura(ore::data::ClientDataSet& dataSet) {
    hostUi().findDialog(dataSet);
}

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : ore::widgets::TButtonFlat(parent) {
    setHint(QStringLiteral("Pesquisar"));
    setIcon(commandIcon(QStringLiteral("pesquisar")));
    setFixedSize(21, 21);
    onClick = [this]() { Pesquisar(); };
}

void TBtnPesquisa::Pesquisar() {
    if (OnClick) {
        OnClick(this);
        return;
    }
    if (!DataSource || !DataSource->dataSet())
        throw ore::Error(QStringLiteral("Pesquisa sem conjunto de dados."));
    ore::data::ClientDataSet& ds = *DataSource->dataSet();
    if (!ds.active()) {
        // A data set without a TADOIBQuery has no query to run, so createDataSet makes it active
        // before isEmpty is asked.
        if (TADOIBQuery* q = TADOIBQuery::fromDataSet(&ds))
            q->Open();
        else
            ds.createDataSet();
    }
    if (ds.isEmpty()) {
        hostUi().showError(EmptyError.isEmpty() ? QStringLiteral("Não há registros para pesquisar.")
                                                : EmptyError);
        // The message has been shown by now; Abort ends the click, so neither the pick nor
        // OnAfterPesq runs.
        throw ore::Abort();
    }
    if (!hostUi().pickRow(*DataSource, Title)) return;
    if (OnAfterPesq) OnAfterPesq(this);
}

}  // namespace ore::host
