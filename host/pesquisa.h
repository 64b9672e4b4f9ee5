#pragma once

#include "hostexport.h"

#include <QPointer>
#include <QString>
#include <functional>

#include <widgets/buttonflat.h>

#include <data/datasource.h>

namespace ore::data {
class ClientDataSet;
class DataSource;
}  // namespace ore::data

namespace ore::host {

// Several-row list search over the visible fields of the source's data set. On OK, writes the key
// field values of the picked rows into list, joined by commas ("0001,0003"), or an empty text when
// no row is picked; a cancelled search leaves list as it was. The flag is kept for the callers'
// sake and changes nothing.
ORE_HOST_EXPORT void PesquisaLista(ore::data::DataSource& source, const QString& keyField,
                                   const QString& title, bool flag, QString& list);

// The find dialog over a data set; on a hit the data set stands on the row found.
ORE_HOST_EXPORT void Procura(ore::data::ClientDataSet& dataSet);

// Search button of an edit: clicking opens the data source's data set when it is closed (running
// its TADOIBQuery), shows EmptyError through MensErro when it has no rows, otherwise the one-row
// pick; after a pick the data set stands on the picked row and OnAfterPesq runs. A screen that sets
// OnClick replaces all of that by its own handler.
class ORE_HOST_EXPORT TBtnPesquisa : public ore::widgets::TButtonFlat {
    Q_OBJECT
public:
    using Handler = std::function<void(QObject* Sender)>;

    explicit TBtnPesquisa(QWidget* parent = nullptr);

    QPointer<QWidget> Associate;                 // the control the search belongs to
    QString Title;                               // list title
    QPointer<ore::data::DataSource> DataSource;  // rows offered
    QString EmptyError;                          // shown instead of an empty list
    Handler OnAfterPesq;
    Handler OnClick;

    // What a click runs (also callable from a key handler, e.g. F9); throws like any handler.
    void Pesquisar();
};

}  // namespace ore::host
