#include "pesquisa.h"

#include "dbgeral.h"
#include "hostui.h"

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>

#include <QApplication>
#include <QIcon>
#include <QStyle>

#include <exception>

namespace ore::host {

void PesquisaLista(ore::data::DataSource& source, const QString& keyField, const QString& title, bool flag,
                   QString& list) {
    (void)flag;
    if (!source.dataSet()) throw ore::Error(QStringLiteral("Pesquisa sem conjunto de dados."));
    QString picked = list;
    if (hostUi().listSearch(source, keyField, title, picked)) list = picked;
}

void Procura(ore::data::ClientDataSet& dataSet) { hostUi().findDialog(dataSet); }

TBtnPesquisa::TBtnPesquisa(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Pesquisar"));
    setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    setFixedSize(21, 21);
    connect(this, &QToolButton::clicked, this, [this]() {
        // Entry from Qt: nothing may escape into the event loop.
        try {
            Pesquisar();
        } catch (const ore::Abort&) {
        } catch (const ore::Error& e) {
            hostUi().showError(e.message());
        } catch (const std::exception& e) {
            hostUi().showError(QString::fromUtf8(e.what()));
        }
    });
}

void TBtnPesquisa::Pesquisar() {
    if (OnClick) {
        OnClick(this);
        return;
    }
    if (!DataSource || !DataSource->dataSet()) throw ore::Error(QStringLiteral("Pesquisa sem conjunto de dados."));
    ore::data::ClientDataSet& ds = *DataSource->dataSet();
    if (!ds.active()) {
        if (TADOIBQuery* q = TADOIBQuery::fromDataSet(&ds))
            q->Open();
        else
            ds.createDataSet();
    }
    if (ds.isEmpty()) {
        hostUi().showError(EmptyError.isEmpty() ? QStringLiteral("Não há registros para pesquisar.") : EmptyError);
        throw ore::Abort();
    }
    if (!hostUi().pickRow(*DataSource, Title)) return;
    if (OnAfterPesq) OnAfterPesq(this);
}

}  // namespace ore::host
