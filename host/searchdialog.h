#pragma once

// The host's dialogs over the rows of a data set: the list searches (one row, or several by their
// codes) and the find dialog. Not exported: QtHostUi opens them.

#include <QDialog>
#include <QList>

class QLineEdit;
class QPushButton;
class QTableWidget;

namespace ore::data {
class ClientDataSet;
}

namespace ore::host {

// The search over the rows of a data source: one or several rows, a text that narrows the lines.
class SearchDialog : public QDialog {
public:
    SearchDialog(ore::data::ClientDataSet& rows, const QString& title, bool several, QWidget* parent);

    QTableWidget* table() const { return m_table; }

    // In a several-row search, rows that "Localizar" hides stay picked: the codes chosen before
    // come up selected, and finding another row must not drop them. A one-row pick takes only
    // what can be seen.
    QList<int> pickedRows() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void narrow(const QString& text);

    bool m_several = false;
    QLineEdit* m_find = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_ok = nullptr;
};

// "Procurar": a field and a text; Próximo moves the data set to the next row whose field shows the
// text, from the current one on and round to the top.
void runFindDialog(ore::data::ClientDataSet& dataSet, QWidget* parent);

}  // namespace ore::host
