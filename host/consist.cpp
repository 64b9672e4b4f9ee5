/*
 * Shared helpers for screens: they report errors, check server answers, pad typed codes and read
 * grid cells. A failed answer goes from CheckResultServ through MensErro to the host's showError,
 * and the ore::Abort thrown after the message unwinds the operation. guard stands at the outer
 * end, where that exception stops, and first routes the widgets' error messages to the same
 * showError.
 */
#include "consist.h"

#include "hostui.h"

#include <contracts/rdmContMatPrim.h>
#include <data/errors.h>
#include <data/format.h>
#include <widgets/datagrid.h>
#include <widgets/guard.h>

#include <QLineEdit>

namespace ore::host {

void MensErro(const QString& text, bool flag) {
    hostUi().showError(text);
    if (flag) throw ore::Abort();
}

QVariant CheckResultServ(const QVariant& answer, bool flag, int) {
    if (answer.metaType() == QMetaType::fromType<ore::contracts::ServerFailure>()) {
        const auto failure = answer.value<ore::contracts::ServerFailure>();
        QString text = failure.message.trimmed();
        if (text.isEmpty())
            text = QStringLiteral("Falha no servidor de aplicação (código %1).").arg(failure.code);
        // With flag true this throws, so the null answer below is returned only with flag false.
        MensErro(text, flag);
        return {};
    }
    return answer;
}

bool EmptyString(const QString& text) {
    return text.trimmed().isEmpty();
}

QString Ajusta(const QString& text, int width) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return t;
    // One character other than 0 to 9 prevents padding: at width 4, "12A" stays "12A", while " 12
    // " becomes "0012" and "12345" is not cut.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return t;
    return t.size() >= width ? t : t.rightJustified(width, QLatin1Char('0'));
}

QString PictPess(const QString& personType) {
    return ore::data::personTypeMask(personType);
}

QString GridText(ore::widgets::DataGrid& grid, const QString& fieldName, bool flag) {
    QString text;
    const int col = grid.columnOf(fieldName);
    if (col >= 0 && col == grid.selectedIndex()) {
        if (QLineEdit* e = grid.editor()) {
            text = e->text();
            // "1250" with "50" selected gives "12".
            if (e->hasSelectedText()) text.remove(e->selectionStart(), e->selectedText().size());
        }
    } else if (auto* ds = grid.dataSet(); ds && ds->active() && !ds->isEmpty()) {
        if (auto* f = ds->findField(fieldName)) text = f->text();
    }
    // "1.234,5" becomes "1234,5"; the decimal comma stays.
    if (flag) {
        text.remove(QLatin1Char(' '));
        text.remove(QLatin1Char('.'));
    }
    return text;
}

int IndiceCol(ore::widgets::DataGrid& grid, const QString& fieldName) {
    return grid.columnOf(fieldName);
}

bool guard(const std::function<void()>& fn) {
    installErrorReporter();
    return ore::widgets::guarded(fn);
}

void installErrorReporter() {
    ore::widgets::setErrorReporter([](const QString& message) { hostUi().showError(message); });
}

}  // namespace ore::host
