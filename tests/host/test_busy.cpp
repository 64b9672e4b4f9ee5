// The busy animation around real server calls: what the user does while a call runs is thrown away
// (and said once), dialogs shown during and after it still answer, the screen hears of no activation
// meanwhile, the event loop keeps running for the animation and assistive technology, and a read
// can be cancelled.
#include <host/busy.h>
#include <host/netconnection.h>
#include <host/qthostui.h>
#include <testserver.h>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialog>
#include <QInputDevice>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The screen: a command button, an edit, a shortcut and a target that counts bare presses.
struct Screen : QWidget {
    QLineEdit* edit = nullptr;
    QLineEdit* other = nullptr;
    QPushButton* button = nullptr;
    QWidget* target = nullptr;
    QAction* shortcut = nullptr;
    int clicks = 0, presses = 0, shortcuts = 0, activations = 0, deactivations = 0, focusIns = 0,
        focusOuts = 0;

    struct Target : QWidget {
        int* presses;
        explicit Target(QWidget* p, int* n) : QWidget(p), presses(n) { setFixedSize(80, 40); }
        void mousePressEvent(QMouseEvent*) override { ++*presses; }
    };

    Screen() {
        auto* lay = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        other = new QLineEdit(this);
        button = new QPushButton(QStringLiteral("Retirada do Estoque"), this);
        target = new Target(this, &presses);
        for (QWidget* w : {static_cast<QWidget*>(edit), static_cast<QWidget*>(other),
                           static_cast<QWidget*>(button), target})
            lay->addWidget(w);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        shortcut = new QAction(this);
        shortcut->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        addAction(shortcut);
        QObject::connect(shortcut, &QAction::triggered, [this] { ++shortcuts; });
        edit->installEventFilter(this);
        resize(400, 300);
    }

    void changeEvent(QEvent* e) override {
        // As a frame that puts the focus back into its first control when it is activated.
        if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
            ++activations;
            other->setFocus(Qt::ActiveWindowFocusReason);
        } else if (e->type() == QEvent::ActivationChange) {
            ++deactivations;
        }
        QWidget::changeEvent(e);
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == edit && e->type() == QEvent::FocusIn) ++focusIns;
        if (o == edit && e->type() == QEvent::FocusOut) ++focusOuts;
        return QWidget::eventFilter(o, e);
    }
};

// Enough passes of the event loop for whatever waited in the queues to come out.
void settle() {
    for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();
}

// The real host dialogs, counting what they were told of input given in vain.
struct CountingUi : ore::host::QtHostUi {
    int inputDropped = 0;
    void busyInputDropped() override {
        ++inputDropped;
        QtHostUi::busyInputDropped();
    }
};

// The real host dialogs over a screen that is shown, active and has the focus in its edit.
class Busy : public ::testing::Test {
protected:
    void SetUp() override {
        ore::host::setHostUi(&ui);
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
        screen.edit->setFocus();
        settle();
        screen.activations = screen.deactivations = screen.focusIns = screen.focusOuts = 0;
    }
    void TearDown() override {
        ui.busyStop();
        settle();
        ore::host::setHostUi(nullptr);
    }

    CountingUi ui;
    Screen screen;
};

// The same with a server whose GetOrcaEvento answers only after a wait, during which the test plays
// the user.
class BusyCall : public Busy {
protected:
    void SetUp() override {
        if (const QString why = ore::test::engineSkipReason(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ore::test::TestServer::Options options;
        options.database.engine = ore::test::TestDatabase::Engine::Sqlite;
        options.database.demo = false;
        // Long enough for the cancel to be seen: a transfer checks it about once a second.
        options.answerDelayMs = {{QStringLiteral("GetOrcaEvento"), 300},
                                 {QStringLiteral("GetMateriaPrima"), 2500}};
        options.beforeAnswer = [this](const QString&) {
            std::lock_guard lock(m_mutex);
            if (m_during) m_during();
        };
        server = std::make_unique<ore::test::TestServer>(options);
        server->applyToSession();
        net.setServerName(QStringLiteral("ore08100.rdmContMatPrim"));
        net.setHost(server->host());
        net.setPort(server->port());
        net.setConnected(true);
        // The key events built on the server's thread take Qt's core keyboard, which Qt makes on first
        // use and the application owns only when it is made on the application's thread.
        QInputDevice::primaryKeyboard();
        Busy::SetUp();
    }
    void TearDown() override {
        if (injector.joinable()) injector.join();
        Busy::TearDown();
    }

    // What the user does while the server works, run on the server's thread.
    void during(std::function<void()> fn) {
        std::lock_guard lock(m_mutex);
        m_during = std::move(fn);
    }

    // The arguments of a retrieval of branch 0001: GetOrcaEvento's, or GetMateriaPrima's.
    static QVariantList retrieval(bool materials = false) {
        QVariantList args{QStringLiteral("0001"),
                          QString(),
                          QString(),
                          QDateTime(),
                          QDateTime(),
                          QString(),
                          QString(),
                          QString()};
        if (materials) args << QStringLiteral("DEMO") << QStringLiteral("0001");
        return args;
    }

    // A synchronous call under the animation, as the screens make them.
    void call() {
        ore::host::ActiveShowAvi(&screen, 6);
        QVariantList args = retrieval();
        net.call(QStringLiteral("GetOrcaEvento"), args);
        ore::host::DeactiveShowAvi();
    }

    // What the user-interface thread does while the server has the call: run from the server's
    // thread, which waits until it is done.
    void duringOnScreen(std::function<void()> fn) {
        during([fn] { QMetaObject::invokeMethod(qApp, fn, Qt::BlockingQueuedConnection); });
    }

    // Input that the window system queues for the window. The injecting thread waits until the
    // user-interface thread has taken it; Qt takes one such thread at a time.
    void queueForWindow(std::function<void(QWindow*)> inject) {
        QWindow* window = screen.windowHandle();
        injected = false;
        injector = std::thread([this, window, inject] {
            inject(window);
            injected = true;
        });
    }

    void joinInjector() {
        if (!injector.joinable()) return;
        // It returns once the queue is flushed, which happens in the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(injected.load(), 5000);
        injector.join();
    }

    std::unique_ptr<ore::test::TestServer> server;
    ore::host::TNetConnection net;
    std::thread injector;
    std::atomic<bool> injected{false};

private:
    std::mutex m_mutex;
    std::function<void()> m_during;
};

QPointF centre(QWidget* w) {
    return QPointF(w->mapTo(w->window(), w->rect().center()));
}

}  // namespace

TEST_F(BusyCall, ClicksKeysAndShortcutsGivenDuringTheCallAreNotRunAfterIt) {
    Screen* s = &screen;
    const QPointF target = centre(screen.target);
    // Stamped as the X server stamps its events: this machine's monotonic clock.
    auto now = [] {
        return int(quint32(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count()));
    };
    struct Case {
        const char* name;
        std::function<void()> user;  // on the server's thread, while the call waits for it
    };
    const Case cases[] = {
        {"clique e tecla deixados na fila de eventos do programa",
         [s] {
             const QPointF at(5, 5);
             QCoreApplication::postEvent(
                 s->button, new QMouseEvent(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton,
                                            Qt::NoModifier));
             QCoreApplication::postEvent(
                 s->button, new QMouseEvent(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton,
                                            Qt::NoModifier));
             QCoreApplication::postEvent(
                 s->edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
         }},
        {"clique na tela",
         [this, target, now] {
             const int stamp = now();
             queueForWindow([target, stamp](QWindow* w) {
                 qt_handleMouseEvent(w, target, w->mapToGlobal(target), Qt::LeftButton, Qt::LeftButton,
                                     QEvent::MouseButtonPress, Qt::NoModifier, stamp);
             });
         }},
        {"tecla",
         [this] {
             queueForWindow([](QWindow* w) {
                 qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
             });
         }},
        {"atalho Ctrl+R",
         [this] {
             queueForWindow(
                 [](QWindow* w) { qt_handleKeyEvent(w, QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier); });
         }},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // On a real X display, the key and the click come from the X server itself.
    if (QGuiApplication::platformName() == QLatin1String("xcb") &&
        !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        const QPoint at = screen.button->mapToGlobal(screen.button->rect().center());
        all.push_back({"clique e tecla do servidor X", [at] {
                           const QByteArray cmd = QStringLiteral("xdotool mousemove %1 %2 click 1 key x")
                                                      .arg(at.x())
                                                      .arg(at.y())
                                                      .toLatin1();
                           ASSERT_EQ(std::system(cmd.constData()), 0);
                       }});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        during(c.user);
        call();
        EXPECT_FALSE(ore::host::inputHeld());
        joinInjector();
        settle();
        EXPECT_EQ(screen.clicks, 0);
        EXPECT_EQ(screen.presses, 0);
        EXPECT_EQ(screen.shortcuts, 0);
        EXPECT_EQ(screen.edit->text(), QString());
    }

    // What the user does afterwards works as always.
    during({});
    QTest::mouseClick(screen.button, Qt::LeftButton);
    QTest::mouseClick(screen.target, Qt::LeftButton);
    QTest::keyClicks(screen.edit, QStringLiteral("ok"));
    QTest::keyClick(screen.edit, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(screen.clicks, 1);
    EXPECT_EQ(screen.presses, 1);
    EXPECT_EQ(screen.edit->text(), QStringLiteral("ok"));
    EXPECT_EQ(screen.shortcuts, 1);
}

TEST_F(Busy, OverlayCoversTheWindowAndStopsCleanlyAsOftenAsItIsStopped) {
    ui.busyStop();  // nothing runs: no effect
    EXPECT_FALSE(ui.busyRunning());
    EXPECT_FALSE(ore::host::inputHeld());

    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    ui.busyStart(&screen, 6);
    EXPECT_FALSE(ran) << "painting the animation runs nothing that waits in the event loop";
    EXPECT_TRUE(ui.busyRunning());
    EXPECT_TRUE(ore::host::operationRunning());
    QWidget* overlay = ui.busyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->geometry(), screen.rect());
    EXPECT_TRUE(screen.edit->hasFocus()) << "the animation takes no focus (no exit rules run)";
    QTest::keyClicks(screen.edit, QStringLiteral("abc"));
    EXPECT_EQ(screen.edit->text(), QString()) << "input is held while a call runs";

    // Started again before a stop (a retrieval right after a movement): one hold, one stop ends it.
    ui.busyStart(&screen, 1);
    EXPECT_NE(ui.busyOverlay(), nullptr);
    ui.busyStop();
    EXPECT_FALSE(ui.busyRunning());
    EXPECT_FALSE(ore::host::inputHeld());
    EXPECT_EQ(ui.busyOverlay(), nullptr);
    ui.busyStop();
    EXPECT_FALSE(ore::host::operationRunning());
    settle();
    EXPECT_TRUE(ran);
    QTest::keyClicks(screen.edit, QStringLiteral("abc"));
    EXPECT_EQ(screen.edit->text(), QStringLiteral("abc"));

    // Over a window that is not shown there is nothing to paint, yet the input is held.
    QWidget hidden;
    ui.busyStart(&hidden, 6);
    EXPECT_EQ(ui.busyOverlay(), nullptr);
    EXPECT_TRUE(ore::host::inputHeld());
    ui.busyStop();
    EXPECT_FALSE(ore::host::inputHeld());
}

namespace {

// Answers the next message box by clicking the button of that caption, as the user would.
void clickInNextBox(const QString& caption, std::function<void()> meanwhile = {}) {
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(10000);
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box && !deadline.hasExpired()) return;
        timer->stop();
        timer->deleteLater();
        if (!box) return;
        if (meanwhile) meanwhile();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == caption) QTest::mouseClick(b, Qt::LeftButton);
    });
    timer->start(10);
}

}  // namespace

TEST_F(Busy, MessagesShownDuringAndAfterTheAnimationAnswerTheUser) {
    using namespace ore::host;
    ui.busyStart(&screen, 1);
    // A problem list or an error shown before the animation stops: a window of its own, which the
    // user answers, while the screen under it still takes nothing.
    clickInNextBox(QStringLiteral("Não"), [this] { QTest::keyClicks(screen.edit, QStringLiteral("z")); });
    EXPECT_EQ(ui.messageDialog(QStringLiteral("Continuar?"), MsgDlgType::Confirmation, mbYes | mbNo, 0),
              mrNo);
    EXPECT_EQ(screen.edit->text(), QString());
    ui.busyStop();

    // The message right after the stop, before the event loop has run.
    clickInNextBox(QStringLiteral("Sim"));
    EXPECT_EQ(ui.messageDialog(QStringLiteral("Continuar?"), MsgDlgType::Confirmation, mbYes | mbNo, 0),
              mrYes);
}

TEST_F(Busy, TheScreenHearsOfNoActivationWhileTheInputIsHeld) {
    QWidget box;  // a window that comes and goes during the operation
    box.resize(200, 100);
    auto bringUp = [&](QWidget& w) {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        settle();
    };

    {
        ore::host::OperationScope operation;
        EXPECT_TRUE(ore::host::operationRunning());
        bringUp(box);
        box.hide();
        bringUp(screen);
        EXPECT_EQ(screen.activations + screen.deactivations, 0);
        EXPECT_TRUE(screen.edit->hasFocus()) << "no frame put the focus elsewhere";
        EXPECT_EQ(screen.focusIns + screen.focusOuts, 0);
    }
    EXPECT_FALSE(ore::host::operationRunning());
    settle();
    EXPECT_EQ(screen.activations + screen.deactivations, 0) << "the end state is the one it knew";
    EXPECT_TRUE(screen.edit->hasFocus());

    // Left inactive at the end of the hold: told so once the hold is over.
    {
        ore::host::OperationScope operation;
        bringUp(box);
        EXPECT_EQ(screen.deactivations, 0);
    }
    settle();
    EXPECT_EQ(screen.deactivations, 1);
    EXPECT_EQ(screen.focusOuts, 1);

    // Without a hold the frame's reaction runs: what the hold keeps from the screen.
    bringUp(screen);
    EXPECT_EQ(screen.activations, 1);
    EXPECT_TRUE(screen.other->hasFocus());
}

TEST_F(BusyCall, TheEventLoopRunsDuringACallAndInputGivenMeanwhileIsSaidOnce) {
    bool loopRan = false;
    QString alertRole, description;
    duringOnScreen([&] {
        loopRan = ore::host::callRunning();
        // Keys and a click aimed at the screen, with the event loop running: dropped on arrival.
        for (int key : {Qt::Key_A, Qt::Key_B})
            QCoreApplication::postEvent(screen.edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier,
                                                                   QString(QChar(key)).toLower()));
        QCoreApplication::postEvent(screen.button,
                                    new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        settle();
        QWidget* overlay = ui.busyOverlay();
        ASSERT_NE(overlay, nullptr);
        description = overlay->accessibleDescription();
    });
    call();
    settle();
    EXPECT_TRUE(loopRan) << "the event loop ran while the call was waited for";
    EXPECT_EQ(description, QStringLiteral("Entrada ignorada durante a operação"));
    EXPECT_EQ(ui.inputDropped, 1) << "said once, however much was typed";
    EXPECT_EQ(screen.edit->text(), QString());
    EXPECT_EQ(screen.clicks, 0);

    // The next operation says it again; a modifier alone is no input worth a word.
    for (const auto& [key, said] : {std::pair{Qt::Key_Shift, 1}, std::pair{Qt::Key_C, 2}}) {
        duringOnScreen([&] {
            QCoreApplication::postEvent(screen.edit, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
            settle();
        });
        call();
        EXPECT_EQ(ui.inputDropped, said);
    }
}

TEST_F(BusyCall, AReadIsCancelledByItsButtonOrEscapeAndAWriteOffersNoCancel) {
    struct Case {
        const char* name;
        std::function<void(QPushButton*)> cancel;
    };
    const Case cases[] = {
        {"botão Cancelar", [](QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"tecla Esc",
         [this](QPushButton*) {
             QCoreApplication::postEvent(screen.edit,
                                         new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool offered = false;
        duringOnScreen([&] {
            auto* cancel = ui.busyOverlay()->findChild<QPushButton*>(QStringLiteral("ore_busy_cancel"));
            ASSERT_NE(cancel, nullptr);
            offered = cancel->isVisible() && cancel->isEnabled();
            c.cancel(cancel);
            settle();
        });
        ore::host::ActiveShowAvi(&screen, 6);
        QVariantList args = retrieval(true);
        EXPECT_THROW(net.call(QStringLiteral("GetMateriaPrima"), args), ore::host::CallCancelled);
        ore::host::DeactiveShowAvi();
        EXPECT_TRUE(offered);
        EXPECT_FALSE(ore::host::inputHeld());
        EXPECT_EQ(ui.inputDropped, 0) << "the cancel is no input given in vain";
    }

    // The connection serves the next call; a write under the animation shows no Cancel, and Escape
    // does not stop it.
    bool offered = true;
    duringOnScreen([&] {
        auto* cancel = ui.busyOverlay()->findChild<QPushButton*>(QStringLiteral("ore_busy_cancel"));
        offered = cancel && cancel->isVisible();
        QCoreApplication::postEvent(screen.edit,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
        settle();
    });
    ore::host::ActiveShowAvi(&screen, 1);
    QVariantList write{QVariant(), QStringLiteral("S"), QStringLiteral("0001")};
    EXPECT_NO_THROW(net.call(QStringLiteral("SetCancela"), write));
    ore::host::DeactiveShowAvi();
    EXPECT_FALSE(offered);
    during({});
    call();
}
