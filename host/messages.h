#pragma once

#include "hostexport.h"
#include "hostui.h"

#include <QObject>
#include <QStringList>

namespace ore::host {

// Message catalogue: lines "key|text", looked up by key (exact match, first line wins).
class ORE_HOST_EXPORT TMessages : public QObject {
    Q_OBJECT
public:
    explicit TMessages(QObject* parent = nullptr);
    TMessages(const QString& name, const QStringList& lines, QObject* parent = nullptr);

    QStringList Messages;
    void setMessages(const QStringList& lines) { Messages = lines; }

    // The text after the bar of the key's line; "Mensagem não cadastrada: KEY" when absent.
    QString Msg(const QString& key) const;
    bool contains(const QString& key) const;
    // Shows the key's text as a message dialog (HostUi::messageDialog); returns the ModalResult.
    int ShowMsg(const QString& key, MsgDlgType type, int buttons, int helpContext) const;
};

}  // namespace ore::host
