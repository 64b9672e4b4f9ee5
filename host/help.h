#pragma once

#include "hostexport.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class QTextBrowser;
class QAction;

namespace ore::host {

// The program's help: the user guide's pages ("guia" for docs/guide.md, "relatorio" for
// docs/report.md), written as HTML when the program is built, in <program folder>/../share/ore/help,
// which is where they are both in the build tree and installed.
ORE_HOST_EXPORT QString helpFolder();
// Another folder (a test's); empty returns to the program's own.
ORE_HOST_EXPORT void setHelpFolder(const QString& folder);

// The place of a section of a page, by the heading's text ("3. O filtro"); the page's top without a
// section. Empty when the page is not there.
ORE_HOST_EXPORT QUrl helpUrl(const QString& page, const QString& section = {});

// Shows the help window at that place: one window for the whole program, brought forward when open
// already; above a modal dialog that is open, so it can be read while the dialog waits. Returns
// false, and shows nothing, when the page is not there.
ORE_HOST_EXPORT bool showHelp(const QString& page, const QString& section = {});
// What to tell when showHelp finds nothing.
ORE_HOST_EXPORT QString helpMissingText();
// A screen's Ajuda: its page and section, or, without a page, noHelpText; what cannot be shown is
// told through HostUi.
ORE_HOST_EXPORT void showHelpTopic(const QString& page, const QString& section, const QString& noHelpText);

// The help window: the page in a browser, with back, forward, the guide's start and the desktop's
// own browser for printing or searching the page.
class ORE_HOST_EXPORT HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* owner = nullptr);
    void open(const QUrl& url);

    QTextBrowser* browser = nullptr;
    QAction* actVoltar = nullptr;
    QAction* actAvancar = nullptr;
    QAction* actInicio = nullptr;
    QAction* actNavegador = nullptr;

    // The window open now, or null.
    static HelpWindow* current();
};

}  // namespace ore::host
