#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace ore::shell {

// The state channel (--control PATH): a local socket on which a test asks, one line at a time, what
// the accessibility tree does not tell: the data behind each list and its cell editor, the keyboard
// inside that editor, which pages are disabled, the busy flag, the Shift releases handled so far,
// and where a cell or a column title is once scrolled into view (also a row still to come), plus a
// picture of the main window. Answers are one JSON line each, given from the event loop, so a modal
// dialog's own loop keeps answering. It only looks, and scrolls a list to what is about to be
// clicked: nothing it does moves the focus, activates a window or changes data.
class ControlChannel : public QObject {
public:
    // picture: what `shot` saves; busy: whether the busy animation runs.
    ControlChannel(std::function<QPixmap()> picture, std::function<bool()> busy);
    ~ControlChannel() override;

    bool listen(const QString& path, QString* error);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void serve(QLocalSocket* socket);
    QByteArray answer(const QString& request);

    QLocalServer* m_server = nullptr;
    std::function<QPixmap()> m_picture;
    std::function<bool()> m_busy;
    // Shift releases the application received, told apart by their time stamps (a key event passes
    // the application's filter once per widget it propagates to). A test presses Shift after its
    // input and waits for the count to move: every X event it sent before has then been handled.
    int m_shifts = 0;
    quint64 m_lastShiftStamp = 0;
};

}  // namespace ore::shell
