#pragma once

#include <widgets/guard.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace ore::widgets::wtest {

// Collects what the guard reports, in place of the host's error dialog.
class ReportedErrors {
public:
    ReportedErrors() {
        setErrorReporter([this](const QString& m) { messages << m; });
    }
    ~ReportedErrors() { setErrorReporter({}); }
    QStringList messages;
};

// A shown, active top-level window: focus moves between its widgets as a user's would.
inline void showActive(QWidget& window) {
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Types each character into whatever widget has the focus at that moment, as a keyboard does.
inline void typeText(const QString& text) {
    for (const QChar c : text) QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
}

}  // namespace ore::widgets::wtest
