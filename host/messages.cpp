/*
 * Keeps a list of key|text lines and finds a text by scanning them from the top, so Msg, contains
 * and ShowMsg agree on which line a key means.
 */
#include "messages.h"

namespace ore::host {

TMessages::TMessages(QObject* parent) : QObject(parent) {}

TMessages::TMessages(const QString& name, const QStringList& lines, QObject* parent)
    : QObject(parent), Messages(lines) {
    setObjectName(name);
}

namespace {
// The line of the key, split at its first bar; false when no line has that key.
bool lookup(const QStringList& lines, const QString& key, QString* text) {
    for (const QString& line : lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // A line without a bar has no key and is passed over.
        if (bar < 0) continue;
        // The whole part before the bar must match, case included. Only the first bar splits, so
        // "A1|x|y" answers A1 with "x|y".
        if (QStringView(line).left(bar) == key) {
            if (text) *text = line.mid(bar + 1);
            return true;
        }
    }
    return false;
}
}  // namespace

QString TMessages::Msg(const QString& key) const {
    QString text;
    if (lookup(Messages, key, &text)) return text;
    return QStringLiteral("Mensagem não cadastrada: %1").arg(key);
}

bool TMessages::contains(const QString& key) const {
    return lookup(Messages, key, nullptr);
}

int TMessages::ShowMsg(const QString& key, MsgDlgType type, int buttons, int helpContext) const {
    return hostUi().messageDialog(Msg(key), type, buttons, helpContext);
}

}  // namespace ore::host
