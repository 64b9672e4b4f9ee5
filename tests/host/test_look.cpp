// What the host shows around the screens: the help pages, the About box, the status line, the
// commands' pictures and the palette's colours. Through the real shell window, the real module
// screens and the real application server in this process.
#include "shellwindow.h"

#include <filter/TFiltroContMatPrim.h>

#include <telafixture.h>

#include <host/about.h>
#include <host/frmpadraogrid.h>
#include <host/help.h>
#include <host/icons.h>
#include <host/loadbpl.h>
#include <host/pesquisa.h>
#include <host/qthostui.h>
#include <host/serverstatus.h>
#include <host/session.h>
#include <host/shellstatus.h>
#include <widgets/buttonflat.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>

#include <gtest/gtest.h>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <cmath>
#include <memory>

namespace {

using teste::kEspera;

// Waits for a text to become the one expected; the failure says what it was instead.
template <class Text>
::testing::AssertionResult becomes(Text text, const QString& expected, int ms = kEspera) {
    // qWaitFor runs the event loop between tries, so painting, network answers and deferred work
    // go on while the test waits, and a text that already matches returns at once. The failure
    // message calls text() afresh, so it reports the value after the wait ended.
    if (QTest::qWaitFor([&] { return text() == expected; }, ms)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "\"" << text().toStdString() << "\" instead of \"" << expected.toStdString() << "\"";
}

template <class Condition>
bool waitFor(Condition condition, int ms = kEspera) {
    // The same wait for a plain condition. The caller adds its own failure text, since only a bool
    // comes back; the condition may be called many times and has to stand that.
    return QTest::qWaitFor(condition, ms);
}

// The heading the help window shows at its top: where the reader lands.
QString topHeading(QTextBrowser* b) {
    // cursorForPosition takes coordinates of the visible area, so a point four pixels in from its
    // top left corner falls on whatever paragraph is scrolled there; block() then widens the
    // cursor to the whole line of the heading.
    return b->cursorForPosition(QPoint(4, 4)).block().text();
}

QImage picture(const QIcon& icon, QIcon::Mode mode) {
    // One size, a pixel ratio of 1.0 and one format make two pictures comparable with == whatever
    // the screen's scale. ARGB32 keeps alpha apart from the colours, which the alpha and contrast
    // checks read pixel by pixel.
    return icon.pixmap(QSize(24, 24), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Averages opacity over the whole canvas, transparent margin included, from 0 to 255: a picture
// with half its pixels opaque and half empty gives 127.5. A null image would give 0/0, a NaN, with
// which a less-than check fails.
double meanAlpha(const QImage& img) {
    double sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) sum += qAlpha(img.pixel(x, y));
    return sum / (img.width() * img.height());
}

// A port nothing listens on: taken from the system, then let go.
int closedPort() {
    // listen() without a port lets the system choose a free one. The number is read before the
    // socket closes at the end of the function, so a connection made soon after is refused instead
    // of waiting for an answer.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// The control screen's fixture: the real server, the recorded dialogs, the screen opened by IniProc.
class Look : public teste::TelaTest {
protected:
    // Runs after the test body, so a ShellWindow declared there is already destroyed and the host
    // must drop its pointers to it. The help window goes first, while the fixture still stands;
    // deleting a null current() does nothing. The empty folder brings back the program's own pages
    // for the next test.
    void TearDown() override {
        delete ore::host::HelpWindow::current();
        ore::host::setHelpFolder({});
        TelaTest::TearDown();
        ore::host::setMainWindow(nullptr, nullptr);
    }
};

// --- Help ---------------------------------------------------------------------------------------

TEST_F(Look, AjudaOpensTheGuideAtTheHeadingOfEachScreen) {
    ASSERT_TRUE(abre());
    tela->sbtAjuda->click();
    ore::host::HelpWindow* help = ore::host::HelpWindow::current();
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    // The heading is waited for rather than read once, because the page is laid out and scrolled
    // through the event loop after the window appears.
    EXPECT_TRUE(becomes([&] { return topHeading(help->browser); }, QStringLiteral("1. Abrindo a tela")));
    EXPECT_TRUE(ui->informations().isEmpty()) << ui->informations().join(u'\n').toStdString();

    // Read on, then F1 from the screen: back at its heading.
    help->browser->verticalScrollBar()->setValue(help->browser->verticalScrollBar()->maximum());
    // The help window may have taken the focus. Without activating the screen's window again
    // focusWidget() could be null or belong to the help, and F1 would not come from the screen;
    // the two assertions below stop the test before a key goes to a null widget.
    tela->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(tela->window()));
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
    EXPECT_EQ(ore::host::HelpWindow::current(), help) << "one help window";
    EXPECT_TRUE(becomes([&] { return topHeading(help->browser); }, QStringLiteral("1. Abrindo a tela")));

    // The filter waits modally; its help opens above it, where it can be read.
    Cli_ORE08101::TFiltroContMatPrim filtro;
    // show() returns at once, where exec() would hold the test here until the dialog closed.
    filtro.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&filtro));
    QTest::keyClick(&filtro, Qt::Key_F1);
    // The pointer is read again because the filter's help need not be the window used by the
    // screen. As a Qt child of the filter, checked next, this one is also destroyed together with
    // it when the test body ends.
    help = ore::host::HelpWindow::current();
    ASSERT_TRUE(help);
    EXPECT_EQ(help->parentWidget(), &filtro);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_TRUE(becomes([&] { return topHeading(help->browser); }, QStringLiteral("3. O filtro")));
    filtro.sbtAjuda->click();
    EXPECT_EQ(ore::host::HelpWindow::current(), help);
}

// Two ways to have no help: a screen that never named a topic, and a topic whose page is absent
// because the folder is an empty temporary one. Both must end in one message to the operator and
// no help window.
TEST_F(Look, AjudaWithoutAPageSaysSo) {
    QTemporaryDir vazia;
    struct Case {
        const char* name;
        QString folder;  // empty: the program's own pages
        bool topic;
        const char* told;
    } cases[] = {
        {"a screen with no page", {}, false, "Não há ajuda disponível para esta tela."},
        {"pages not installed", vazia.path(), true, "A ajuda não foi encontrada em"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up in ui, so each case starts from none; otherwise the count of one below
        // would fail on the second round.
        ui->clear();
        ore::host::setHelpFolder(c.folder);
        ore::host::TfrmPadraoGrid frm;
        if (c.topic) frm.setHelpTopic(QStringLiteral("guia"), QStringLiteral("3. O filtro"));
        frm.sbtAjuda->click();
        ASSERT_EQ(ui->informations().size(), 1);
        // Only the start of the message is compared, which leaves the text free to go on after it.
        EXPECT_TRUE(ui->informations().first().startsWith(QString::fromUtf8(c.told)))
            << ui->informations().first().toStdString();
        EXPECT_FALSE(ore::host::HelpWindow::current());
    }
}

// Every picture a page shows is in the help folder, and each heading a screen may ask for has its
// anchor: the report screen's section too.
TEST(HelpPages, CarryTheirPicturesAndAnchors) {
    struct Page {
        const char* name;
        QStringList sections;
    } pages[] = {
        {"guia", {QStringLiteral("1. Abrindo a tela"), QStringLiteral("3. O filtro")}},
        {"relatorio", {QStringLiteral("Parâmetros"), QStringLiteral("Imprimir, visualizar e salvar como")}},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.name);
        const QUrl url = ore::host::helpUrl(QString::fromLatin1(p.name));
        ASSERT_FALSE(url.isEmpty()) << ore::host::helpFolder().toStdString();
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        // Counting the matches keeps the loop from passing on nothing: a page without pictures, or
        // with image tags written in another way, fails at the check after it.
        int pictures = 0;
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("<img src=\"([^\"]+)\"")).globalMatch(html)) {
            ++pictures;
            // Loading the file, not just testing that it exists, also catches a picture that
            // cannot be decoded. The names in the page are taken relative to the help folder.
            EXPECT_FALSE(QImage(QDir(ore::host::helpFolder()).filePath(m.captured(1))).isNull())
                << m.captured(1).toStdString();
        }
        EXPECT_GT(pictures, 0);
        // The anchor looked for is the fragment helpUrl() itself builds for the section, so page
        // and program must agree on the same spelling. A heading renamed on one side only makes
        // this fail.
        for (const QString& section : p.sections)
            EXPECT_TRUE(
                html.contains(QStringLiteral("<a name=\"%1\">")
                                  .arg(ore::host::helpUrl(QString::fromLatin1(p.name), section).fragment())))
                << section.toStdString();
    }
}

// --- The shell: status line, About, the application's picture ------------------------------------

TEST_F(Look, TheStatusLineFollowsTheScreensBranchAndTheServer) {
    ore::shell::ShellWindow janela;
    // Set before the screen is opened, so that the host already knows this window and its MDI area
    // when abre() runs.
    ore::host::setMainWindow(&janela, janela.mdi());
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    QLabel* filial = janela.status()->lblFilial;
    QLabel* servidorLbl = janela.status()->lblServidor;
    // The state comes from a network answer and so is waited for. Only the end of the label is
    // compared, which leaves out whatever names the server before the colon.
    EXPECT_TRUE(waitFor([&] { return servidorLbl->text().endsWith(QStringLiteral(": conectado")); }))
        << servidorLbl->text().toStdString();
    EXPECT_EQ(filial->text(), QStringLiteral("Filial: 0001 Matriz - São Paulo"));

    ASSERT_TRUE(abre());
    // Another branch typed and checked on leaving the code.
    tela->medCdFilial->setFocus();
    // With the old code selected the typed digit replaces it; otherwise it would be added to the
    // code already there.
    tela->medCdFilial->selectAll();
    QTest::keyClicks(tela->medCdFilial, QStringLiteral("2"));
    // Read without waiting: the line has to follow the keystroke itself. The name appears only
    // after the focus moves to the date field below and the code is checked, when the typed 2
    // becomes 0002.
    EXPECT_EQ(filial->text(), QStringLiteral("Filial: 2")) << "the code as it stands, the name cleared";
    tela->depDtInicial->setFocus();
    EXPECT_TRUE(becomes([&] { return filial->text(); }, QStringLiteral("Filial: 0002 Filial Campinas")));
    tela->closeScreen();
    // The screen is destroyed through the event loop, and tela turns null when that has happened.
    // With no screen open the line goes back to the branch shown before.
    ASSERT_TRUE(waitFor([&] { return tela.isNull(); }));
    EXPECT_TRUE(becomes([&] { return filial->text(); }, QStringLiteral("Filial: 0001 Matriz - São Paulo")));

    // The server goes away and comes back: the next /health tells.
    const int port = ore::host::session().serverPort;
    // Only the port the client uses changes; the test server keeps running, so putting the number
    // back is enough to reach it again. probe() asks at once instead of leaving the test to wait
    // for the monitor's next turn.
    ore::host::session().serverPort = closedPort();
    janela.serverMonitor()->probe();
    EXPECT_TRUE(waitFor([&] { return servidorLbl->text().endsWith(QStringLiteral(": sem resposta")); }))
        << servidorLbl->text().toStdString();
    ore::host::session().serverPort = port;
    janela.serverMonitor()->probe();
    EXPECT_TRUE(waitFor([&] { return servidorLbl->text().endsWith(QStringLiteral(": conectado")); }))
        << servidorLbl->text().toStdString();
}

// What the calls of the screen meet shows at once, before any /health: a credential the server
// refuses, the answer after it, a server gone away and a new one.
TEST_F(Look, TheServersStateComesFromTheCallsThemselves) {
    ore::shell::ShellWindow janela;
    ore::host::setMainWindow(&janela, janela.mdi());
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    QLabel* estado = janela.status()->lblServidor;
    ASSERT_TRUE(abre());
    saiDoPainel();
    // click() does nothing on a disabled button, and each query below would then wait in vain for
    // a state that no call could bring.
    ASSERT_TRUE(tela->sbtVerificar->isEnabled());
    const QString token = ore::host::session().token;
    // One query and the state it leaves: the messages are cleared so that errors() holds this
    // query's alone, then the text after the first ": " is awaited. No probe() is called here,
    // unlike in the test before.
    auto consulta = [&](const char* expected) {
        ui->clear();
        tela->sbtVerificar->click();
        return becomes([&] { return estado->text().section(QStringLiteral(": "), 1); },
                       QString::fromUtf8(expected));
    };

    ore::host::session().token = QStringLiteral("credencial-errada");
    EXPECT_TRUE(consulta("credencial recusada"));
    EXPECT_EQ(ui->errors().size(), 1);
    ore::host::session().token = token;
    EXPECT_TRUE(consulta("conectado"));
    EXPECT_TRUE(ui->errors().isEmpty()) << ui->errors().join(u'|').toStdString();

    // Here the server object itself is destroyed, so the query meets a real loss of the server; a
    // new one is made afterwards and the same open screen has to reach it.
    servidor.reset();
    EXPECT_TRUE(consulta("sem resposta"));
    EXPECT_EQ(ui->errors().size(), 1);
    servidor = std::make_unique<ore::test::TestServer>();
    servidor->applyToDemoBranch();
    EXPECT_TRUE(consulta("conectado"));
}

// The build details are checked against git when the source folder is a clone, then the About box
// is opened once with the server within reach and once without. The server is expected to give the
// same version as the program, as both come from one build.
TEST_F(Look, AboutTellsTheProgramsBuildAndTheServersVersion) {
    ore::shell::ShellWindow janela;
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    const ore::host::BuildInfo build = ore::host::buildInfo();
    ASSERT_FALSE(build.version.isEmpty());
    EXPECT_TRUE(QDate::fromString(build.date, Qt::ISODate).isValid()) << build.date.toStdString();
    // Built from a clone: the commit checked out, as git names it.
    if (QFile::exists(QStringLiteral(ORE_SOURCE_DIR "/.git"))) {
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("-C"), QStringLiteral(ORE_SOURCE_DIR), QStringLiteral("log"),
                   QStringLiteral("-1"), QStringLiteral("--format=%h")});
        ASSERT_TRUE(git.waitForFinished());
        // Git prints its abbreviated hash followed by a line break, hence trimmed(). The
        // abbreviation is compared whole, so a build made before the latest commit fails here.
        EXPECT_EQ(build.commit, QString::fromLatin1(git.readAllStandardOutput()).trimmed());
    }
    struct Case {
        const char* name;
        bool reachable;
        QString server;
    } cases[] = {
        {"server up", true, QStringLiteral("versão %1").arg(build.version)},
        {"server down", false, QStringLiteral("sem resposta")},
    };
    const int port = ore::host::session().serverPort;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ore::host::session().serverPort = c.reachable ? port : closedPort();
        janela.showAbout();
        // showAbout() returns with the box still open, and the box is found as a child of the
        // window. QPointer becomes null when it is deleted, which the end of the loop waits for: a
        // box left over could be the one found in the next round.
        QPointer<ore::host::AboutBox> box = janela.findChild<ore::host::AboutBox*>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->lblVersao->text().contains(build.version));
        if (!build.commit.isEmpty()) {
            EXPECT_TRUE(box->lblVersao->text().contains(build.commit));
        }
        EXPECT_TRUE(waitFor([&] { return box->lblServidor->text().endsWith(c.server); }))
            << box->lblServidor->text().toStdString();
        box->accept();
        EXPECT_TRUE(waitFor([&] { return box.isNull(); }));
    }
    ore::host::session().serverPort = port;
}

TEST_F(Look, EveryWindowCarriesTheApplicationsPicture) {
    ore::shell::ShellWindow janela;
    ore::host::setMainWindow(&janela, janela.mdi());
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    ASSERT_TRUE(abre());
    Cli_ORE08101::TFiltroContMatPrim filtro;
    tela->sbtAjuda->click();
    const QImage own = picture(ore::host::applicationIcon(), QIcon::Normal);
    // Two null images compare equal, so without this check windows that have no icon could pass
    // against an application picture that failed to load.
    ASSERT_FALSE(own.isNull());
    QWidget* windows[] = {&janela, tela->subWindow(), &filtro, ore::host::HelpWindow::current()};
    for (QWidget* w : windows) {
        ASSERT_TRUE(w);
        // QIcon has no equality operator, so the icons are compared by the pixels they draw.
        EXPECT_EQ(picture(w->windowIcon(), QIcon::Normal), own) << w->objectName().toStdString();
    }
}

// Moved, resized and closed, the main window opens again as the operator left it; another operator
// of the same account gets the default window, and the first one's is not overwritten by it.
TEST_F(Look, TheMainWindowComesBackAsEachOperatorLeftIt) {
    const QString operador = ore::host::session().operatorCode;
    // The operator is set before the window is built, so the constructor already sees whose window
    // it is. EXPECT is used inside because gtest's ASSERT macros return without a value and cannot
    // stand in a lambda that returns the window.
    const auto opened = [](const QString& code) {
        ore::host::session().operatorCode = code;
        auto janela = std::make_unique<ore::shell::ShellWindow>();
        janela->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(janela.get()));
        return janela;
    };
    QSize inicial;
    {
        auto janela = opened(QStringLiteral("ANA"));
        inicial = janela->size();
        // Both position and size move away from the default, so a window that merely opened as
        // usual would not pass. With a default of 1000 by 700 ANA leaves 900 by 620 at (40, 30),
        // BETO must see 1000 by 700, and ANA 900 by 620 again.
        janela->setGeometry(QRect(QPoint(40, 30), inicial - QSize(100, 80)));
        EXPECT_TRUE(waitFor([&] { return janela->size() == inicial - QSize(100, 80); }));
        EXPECT_TRUE(janela->close());
    }
    {
        auto janela = opened(QStringLiteral("BETO"));
        EXPECT_EQ(janela->size(), inicial);
        EXPECT_TRUE(janela->close());
    }
    {
        auto janela = opened(QStringLiteral("ANA"));
        EXPECT_EQ(janela->size(), inicial - QSize(100, 80));
        // setGeometry() and geometry() both leave out the window frame, so the two rectangles
        // compare directly whatever border the window manager draws.
        EXPECT_EQ(janela->geometry(), QRect(QPoint(40, 30), inicial - QSize(100, 80)));
        janela->close();
    }
    ore::host::session().operatorCode = operador;
}

// --- Pictures of the commands ------------------------------------------------------------------

// The issue was three look-alike crosses for three commands, and disabled buttons that looked like
// enabled ones: each command of a panel has a picture of its own, and a disabled one is faint.
// Relative luminance and contrast as WCAG defines them.
double luminance(QRgb c) {
    const auto channel = [](int v) {
        const double s = v / 255.0;
        // Turns an 8-bit channel into linear light: a straight line near black, a power curve
        // above. The weights below add up to 1, so white gives 1 and black 0.
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour always goes on top, so the order of the arguments does not matter and the
    // result runs from 1 for equal colours to 21 for black on white. The 0.05 also keeps black
    // from dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The issue was a magnifier whose dark outline vanished on a dark button, leaving a light dot: on a
// light and on a dark palette, most of every command picture's outline (its drawn pixels beside the
// transparent ones) stands out from the button it is drawn on.
TEST_F(Look, EveryCommandsPictureStandsOutOnALightAndADarkButton) {
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow.
    const QPalette before = QApplication::palette();
    const QStringList names = QDir(QStringLiteral(":/ore/icons")).entryList({QStringLiteral("*.svg")});
    ASSERT_GE(names.size(), 20);
    for (const QColor button : {QColor(0xef, 0xef, 0xef), QColor(0x35, 0x35, 0x35)}) {
        SCOPED_TRACE(button.name().toStdString());
        QPalette palette = before;
        palette.setColor(QPalette::Button, button);
        palette.setColor(QPalette::Window, button);
        // Set before commandIcon() is asked for the picture, so that one which takes its colours
        // from the palette is drawn for this button.
        QApplication::setPalette(palette);
        for (const QString& file : names) {
            // Drops the four characters of ".svg": "pesquisar.svg" becomes "pesquisar", the name
            // commandIcon() takes.
            const QString name = file.chopped(4);
            SCOPED_TRACE(name.toStdString());
            const QImage icon = picture(ore::host::commandIcon(name), QIcon::Normal);
            const auto clear = [&](int x, int y) {
                // Outside the picture counts as transparent, so a shape touching the border still
                // has an outline there. The bounds test comes first and keeps pixel() within
                // range.
                return !icon.rect().contains(x, y) || qAlpha(icon.pixel(x, y)) < 96;
            };
            int drawn = 0, seen = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QRgb c = icon.pixel(x, y);
                    // An outline pixel is nearly solid (alpha 160 or more) and has a clear one
                    // (below 96) on one of its four sides. Values between are the soft edge and
                    // count as neither.
                    if (qAlpha(c) < 160 ||
                        !(clear(x - 1, y) || clear(x + 1, y) || clear(x, y - 1) || clear(x, y + 1)))
                        continue;
                    ++drawn;
                    // On the light button a pixel passes with a luminance up to about 0.52; on the
                    // dark one from about 0.09 up, or when almost black. A middle tone therefore
                    // passes on both. The pixel's own colour is used, without blending its alpha.
                    if (contrast(c, button.rgb()) >= 1.6) ++seen;
                }
            ASSERT_GT(drawn, 0);
            // Up to three in ten outline pixels may blend in: 60 of 80 is 0.75 and passes, 50 of
            // 80 is 0.625 and fails. The assertion above keeps an empty picture from dividing by
            // zero.
            EXPECT_GE(double(seen) / drawn, 0.7) << seen << " of " << drawn;
        }
    }
    QApplication::setPalette(before);
}

// Pictures are compared as drawn pixels, so two differently named files with the same drawing
// count as one. The list of those seen starts anew for each panel: a command may look the same in
// two panels, but not beside another in the same one.
TEST_F(Look, EveryCommandHasItsOwnPictureAndAFaintDisabledOne) {
    ASSERT_TRUE(abre());
    Cli_ORE08101::TFiltroContMatPrim filtro;
    struct Panel {
        const char* name;
        QList<ore::widgets::TButtonFlat*> buttons;
    } panels[] = {
        {"toolbar", tela->panToolBar->findChildren<ore::widgets::TButtonFlat*>()},
        {"navigator", tela->panNavegador->findChildren<ore::widgets::TButtonFlat*>()},
        {"filter", filtro.panBotoes->findChildren<ore::widgets::TButtonFlat*>()},
    };
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        ASSERT_GE(p.buttons.size(), 4);
        QList<QImage> seen;
        for (ore::widgets::TButtonFlat* b : p.buttons) {
            SCOPED_TRACE(b->objectName().toStdString());
            const QImage normal = picture(b->icon(), QIcon::Normal);
            const QImage disabled = picture(b->icon(), QIcon::Disabled);
            ASSERT_FALSE(normal.isNull());
            EXPECT_FALSE(seen.contains(normal)) << "the same picture as another command";
            seen << normal;
            // Both pictures have the same canvas, so their mean alphas compare directly: if the
            // enabled one averages 100, the disabled one must stay below 60. Greying the colours
            // alone would not lower it.
            EXPECT_LT(meanAlpha(disabled), meanAlpha(normal) * 0.6);
        }
    }
    // The search buttons beside the fields are the deliberate exception to one picture per
    // command: both must show this one.
    const QImage lupa = picture(ore::host::commandIcon(QStringLiteral("pesquisar")), QIcon::Normal);
    EXPECT_EQ(picture(tela->btnFilial->icon(), QIcon::Normal), lupa);
    EXPECT_EQ(picture(filtro.sbtCliente->icon(), QIcon::Normal), lupa);
}

// --- Palette ------------------------------------------------------------------------------------

QPalette darkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(45, 45, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::Link, QColor(90, 160, 255));
    p.setColor(QPalette::Mid, QColor(80, 80, 80));
    return p;
}

// The same contrast formula on QColor's fractions from 0 to 1, so the channels are not divided by
// 255 first.
double contrastRatio(const QColor& a, const QColor& b) {
    auto lum = [](const QColor& c) {
        auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
    };
    const double x = lum(a), y = lum(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Pure blue has a luminance of 0.0722: on white that is a contrast of about 8.6, on the dark base
// of 30, 30, 30 only about 1.9. So the light palette must show the exact colour asked for, while
// the dark one must show another blue that reaches 4.5.
TEST(Palette, AValidDateIsBlueAndReadableOnLightAndDark) {
    struct Case {
        const char* name;
        QPalette palette;
        bool exactBlue;
    } cases[] = {{"light", QApplication::style()->standardPalette(), true}, {"dark", darkPalette(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget holder;
        holder.setPalette(c.palette);
        // The field takes its palette from the holder, its parent, which also deletes it at the
        // end of the round.
        auto* d = new ore::widgets::TDateEditPlus(&holder);
        d->setValidDateColor(Qt::blue);
        d->setText(QStringLiteral("18/12/2026"));
        const QColor shown = d->palette().color(QPalette::Text);
        const QColor base = d->palette().color(QPalette::Base);
        if (c.exactBlue) {
            EXPECT_EQ(shown, QColor(Qt::blue));
        }
        EXPECT_GE(contrastRatio(shown, base), 4.5) << shown.name().toStdString();
        // Hue 240 is pure blue. The range lets the colour be lightened for contrast but not drift
        // to another hue.
        EXPECT_GE(shown.hslHue(), 200);
        EXPECT_LE(shown.hslHue(), 250);
        // February has no 31st. The same field is used again, so the blue of the valid date has to
        // be taken off, not merely never put on.
        d->setText(QStringLiteral("31/02/2026"));
        EXPECT_EQ(d->palette().color(QPalette::Text), QPalette().color(QPalette::Text))
            << "invalid: plain text";
    }
}

TEST(Palette, TheBusyBoxTakesThePalettesColours) {
    for (const QPalette& pal : {QApplication::style()->standardPalette(), darkPalette()}) {
        QWidget over;
        over.setPalette(pal);
        over.resize(500, 300);
        over.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&over));
        ore::host::QtHostUi hostUi;
        hostUi.busyStart(&over, 6);
        // grab() draws the widget together with its children, so it has to come between
        // busyStart() and busyStop(), while the box is there.
        const QImage shot = over.grab().toImage();
        hostUi.busyStop();
        // Inside the box, left of the text and above the ring.
        const QPoint inside(500 / 2 - 150 + 68, 300 / 2 - 45 + 10);
        // The point works out at (168, 115) in the 500 by 300 widget. Its colour must be the
        // palette's Base exactly, so a box painted in a fixed colour would fail for at least one
        // of the two palettes.
        EXPECT_EQ(QColor(shot.pixel(inside)), pal.color(QPalette::Base));
    }
}

// --- The title, as the window system shows it -----------------------------------------------------

TEST(ShellTitle, NamesTheApplicationOnce) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X display";
    // Qt adds the application's display name to a window's title by itself on X11. A title that
    // already named the application in another place would show it twice, which the count at the
    // end catches.
    QApplication::setApplicationDisplayName(QStringLiteral("ORE"));
    ore::shell::ShellWindow janela;
    janela.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
    // The window manager's answer in UTF-8, not in escapes.
    QString answer;
    auto title = [&]() {
        QProcess xprop;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Under a plain C locale xprop would print the accented letters and the dash as escapes,
        // and the comparison with the title would fail.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        xprop.setProcessEnvironment(env);
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-id"), QString::number(janela.winId()), QStringLiteral("_NET_WM_NAME")});
        xprop.waitForFinished();
        answer = QString::fromUtf8(xprop.readAllStandardOutput());
        // xprop prints the value between quotes, so a quote in the answer means the property is
        // set. Until then each try runs xprop again.
        return answer.contains(u'"');
    };
    ASSERT_TRUE(waitFor(title)) << answer.toStdString();
    // The quotes are part of the text looked for, so nothing may stand before or after the title.
    EXPECT_TRUE(answer.contains(QStringLiteral("\"Orçamentos e Encomendas de Eventos — ORE\"")))
        << answer.toStdString();
    EXPECT_EQ(answer.count(QStringLiteral("ORE")), 1) << answer.toStdString();
}

}  // namespace
