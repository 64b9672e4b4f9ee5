#include <widgets/focustracker.h>

#include "widgettestutil.h"

#include <data/errors.h>

#include <widgets/pagecontrol.h>

#include <QFrame>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

using namespace ore::widgets;

namespace {

// outer [ inner [ edtA ], edtB ], edtC
class FocusTrackerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        outer = new QFrame(&window);
        layout->addWidget(outer);
        edtC = new QLineEdit(&window);
        layout->addWidget(edtC);
        auto* outerLayout = new QVBoxLayout(outer);
        inner = new QFrame(outer);
        outerLayout->addWidget(inner);
        edtB = new QLineEdit(outer);
        outerLayout->addWidget(edtB);
        auto* innerLayout = new QVBoxLayout(inner);
        edtA = new QLineEdit(inner);
        innerLayout->addWidget(edtA);
        outer->setObjectName("outer");
        inner->setObjectName("inner");
        edtA->setObjectName("A");
        edtB->setObjectName("B");
        edtC->setObjectName("C");
        wtest::showActive(window);
        // Set before the handlers are registered, so the log starts empty and the first move of a
        // test begins with the exit of C.
        edtC->setFocus();
        for (QWidget* w :
             {static_cast<QWidget*>(outer), static_cast<QWidget*>(inner), static_cast<QWidget*>(edtA),
              static_cast<QWidget*>(edtB), static_cast<QWidget*>(edtC)}) {
            const QString n = w->objectName();
            // The name is captured by value because the loop variable is gone when the handler
            // runs. Registering again for the same widget replaces the handler: tests that do so
            // log the event themselves and expect it once.
            FocusTracker::onEnter(w, [this, n] { events << "enter " + n; });
            FocusTracker::onExit(w, [this, n] { events << "exit " + n; });
        }
    }
    // Returns the events logged so far and empties the log. Tests also call it without using the
    // result, to drop the events of their preparation.
    QStringList take() {
        QStringList e = events;
        events.clear();
        return e;
    }

    QWidget window;
    QFrame* outer = nullptr;
    QFrame* inner = nullptr;
    QLineEdit *edtA = nullptr, *edtB = nullptr, *edtC = nullptr;
    QStringList events;
};

// Containers that hold both the old and the new control get no event. From A to B the focus leaves
// A and inner but stays within outer, so neither "exit outer" nor "enter outer" appears; from A to
// C both containers are left.
TEST_F(FocusTrackerTest, ExitsInnermostFirstThenEntersOutermostFirst) {
    edtA->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit C", "enter outer", "enter inner", "enter A"}));
    edtB->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit A", "exit inner", "enter B"}));
    edtC->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit B", "exit outer", "enter C"}));
    edtA->setFocus();
    take();
    edtC->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit A", "exit inner", "exit outer", "enter C"}));
}

// The handler refuses by putting the focus back on A and then throwing Abort. The log must hold
// that one exit: no exit of inner or outer, no enter of C, and no new enter of A for the focus put
// back.
TEST_F(FocusTrackerTest, AbortingExitKeepsTheFocusAndStopsTheContainersExits) {
    edtA->setFocus();
    take();
    bool refuse = true;
    FocusTracker::onExit(edtA, [&] {
        events << "exit A";
        if (refuse) {
            edtA->setFocus();
            throw ore::Abort();
        }
    });
    edtC->setFocus();
    EXPECT_EQ(take(), QStringList{"exit A"});
    EXPECT_EQ(QApplication::focusWidget(), edtA);

    // Still inside A: leaving again asks again, and this time the move goes through.
    refuse = false;
    edtC->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit A", "exit inner", "exit outer", "enter C"}));
}

// A handler that shows a message and then gives the focus back does so while another window (the
// message) is active; where it put the focus is where the window's reactivation must leave it.
TEST_F(FocusTrackerTest, AnAbortingExitThatMovesTheFocusWhileInactiveIsWhereTheFocusComesBack) {
    edtA->setFocus();
    take();
    QWidget message;
    FocusTracker::onExit(edtA, [&] {
        events << "exit A";
        wtest::showActive(message);
        message.hide();
        edtA->setFocus();
        throw ore::Abort();
    });
    edtC->setFocus();
    EXPECT_EQ(take(), QStringList{"exit A"});
    wtest::showActive(window);
    EXPECT_EQ(QApplication::focusWidget(), edtA);
    EXPECT_EQ(take(), QStringList{});
}

// The failure comes from the container, after A's own exit has already run. What is left of the
// move is dropped: outer gets no exit and C no enter. Unlike the silent Abort, an Error leaves a
// message, and it must be reported once.
TEST_F(FocusTrackerTest, ContainerExitErrorIsReportedOnceAndStopsTheEnters) {
    wtest::ReportedErrors errors;
    edtA->setFocus();
    take();
    FocusTracker::onExit(inner, [&] {
        events << "exit inner";
        throw ore::Error("Filial inválida.");
    });
    edtC->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit A", "exit inner"}));
    EXPECT_EQ(errors.messages, QStringList{"Filial inválida."});
}

TEST_F(FocusTrackerTest, AnEnterHandlerMayMoveTheFocusOn) {
    // Logs before it moves the focus, so the events of the nested move to B follow its own. Outer
    // holds both A and B and is therefore not entered a second time.
    FocusTracker::onEnter(inner, [&] {
        events << "enter inner";
        edtB->setFocus();
    });
    edtA->setFocus();
    // inner was entered and left again for B; A never got the focus as far as handlers go.
    EXPECT_EQ(take(), (QStringList{"exit C", "enter outer", "enter inner", "exit inner", "enter B"}));
    EXPECT_EQ(QApplication::focusWidget(), edtB);
}

TEST_F(FocusTrackerTest, ADialogOpenedByAnExitHandlerHasItsOwnEnterAndExit) {
    edtA->setFocus();
    take();
    // The move from A to C waits while this handler runs. The dialog's events therefore fall
    // between "exit A" and "exit inner", and afterwards the outer move must still carry on to C.
    FocusTracker::onExit(edtA, [&] {
        events << "exit A";
        QWidget dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* d1 = new QLineEdit(&dialog);
        auto* d2 = new QLineEdit(&dialog);
        layout->addWidget(d1);
        layout->addWidget(d2);
        FocusTracker::onExit(d1, [&] { events << "exit d1"; });
        FocusTracker::onEnter(d2, [&] { events << "enter d2"; });
        wtest::showActive(dialog);
        d1->setFocus();
        d2->setFocus();
        dialog.close();
        // Activates the form again before the handler returns, so that the waiting move can end
        // with the focus on C.
        wtest::showActive(window);
    });
    edtC->setFocus();
    EXPECT_EQ(take(), (QStringList{"exit A", "exit d1", "enter d2", "exit inner", "exit outer", "enter C"}));
    EXPECT_EQ(QApplication::focusWidget(), edtC);
}

// For the form, A stays the current control while a dialog has the focus. Opening the dialog logs
// no exit, and coming back logs no enter.
TEST_F(FocusTrackerTest, AnotherWindowTakingTheFocusIsNoExit) {
    edtA->setFocus();
    take();
    QWidget dialog;
    auto* e = new QLineEdit(&dialog);
    wtest::showActive(dialog);
    e->setFocus();
    EXPECT_EQ(take(), QStringList{});
    dialog.close();
    wtest::showActive(window);
    EXPECT_EQ(take(), QStringList{});
}

// The window manager reactivating the window after a dialog, or the MDI frame restoring its child,
// hands the focus to some control of the form; the form's focus stays where it stood.
TEST_F(FocusTrackerTest, FocusComingBackFromAnotherWindowGoesWhereItStood) {
    edtB->setFocus();
    take();
    QWidget dialog;
    auto* e = new QLineEdit(&dialog);
    wtest::showActive(dialog);
    e->setFocus();
    edtA->setFocus(Qt::ActiveWindowFocusReason);  // the inactive window only notes it
    dialog.close();
    // Activation would hand the focus to A, the control noted while the window was inactive. The
    // tracker has to return it to B without running handlers.
    wtest::showActive(window);
    EXPECT_EQ(take(), QStringList{});
    EXPECT_EQ(QApplication::focusWidget(), edtB);
    // Within the form the program and the user move it as before.
    edtA->setFocus(Qt::TabFocusReason);
    // With a Tab reason in the active window the same target is a real move. Outer is missing from
    // the list because it holds both controls.
    EXPECT_EQ(take(), (QStringList{"exit B", "enter inner", "enter A"}));
}

TEST_F(FocusTrackerTest, AMenuBarTakingTheFocusIsNoExit) {
    auto* bar = new QMenuBar(&window);
    bar->addMenu(QStringLiteral("&Arquivo"));
    bar->show();
    edtA->setFocus();
    take();
    // The reason marks this as a menu taking the focus for a while; the way back to A carries the
    // same reason, so neither step counts as a move.
    bar->setFocus(Qt::MenuBarFocusReason);
    edtA->setFocus(Qt::MenuBarFocusReason);
    EXPECT_EQ(take(), QStringList{});
}

// A click that leaves a control whose exit opens a dialog (or refuses) must not act on what the
// dialog changed under the pointer; a click whose exit just ran is delivered.
TEST_F(FocusTrackerTest, AClickIsDeliveredUnlessItsMoveOpenedADialogOrWasRefused) {
    auto* button = new QPushButton(QStringLiteral("Botão"), &window);
    window.layout()->addWidget(button);
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // Read each time the handler runs, so one handler can let the move pass, open a dialog or
    // refuse.
    enum { Runs, Dialog, Refuses } what = Runs;
    FocusTracker::onExit(edtC, [&] {
        if (what == Dialog) {
            QWidget dialog;
            auto* e = new QLineEdit(&dialog);
            wtest::showActive(dialog);
            e->setFocus();
            dialog.close();
            wtest::showActive(window);
        }
        if (what == Refuses) {
            edtC->setFocus();
            throw ore::Abort();
        }
    });
    for (auto [kind, expected] : {std::pair{Runs, 1}, std::pair{Dialog, 0}, std::pair{Refuses, 0}}) {
        what = kind;
        clicks = 0;
        // The focus has to stand on C before the click, or pressing the button would not run the
        // exit under test.
        edtC->setFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(clicks, expected) << int(kind);
        // The next click goes through whatever happened to the last one.
        what = Runs;
        edtC->setFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        // The count is not reset between the two clicks: a delivered first click gives 1 and then
        // 2, a swallowed one 0 and then 1.
        EXPECT_EQ(clicks, expected + 1) << int(kind);
    }
}

// Switching pages while a control of the shown page has the focus keeps the focus inside the page
// control: Qt would pass it on along the tab order to whatever comes next.
TEST(PageControlFocus, SwitchingPagesKeepsTheFocusInThePageControl) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new PageControl(&window);
    auto* p1 = new QWidget;
    auto* p2 = new QWidget;
    auto* e1 = new QLineEdit(p1);
    new QLineEdit(p2);
    pages->addPage(p1, QStringLiteral("Um"));
    pages->addPage(p2, QStringLiteral("Dois"));
    layout->addWidget(pages);
    auto* after = new QLineEdit(&window);
    layout->addWidget(after);
    QStringList events;
    FocusTracker::onEnter(after, [&] { events << "enter after"; });
    // Together with the handler on the edit behind it, this would reveal even a brief escape of
    // the focus during a switch, which the final focus alone would not show.
    pages->setOnExit([&] { events << "exit pages"; });
    int changes = 0;
    pages->onChange = [&] { ++changes; };
    wtest::showActive(window);
    e1->setFocus();
    QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
    EXPECT_EQ(pages->currentWidget(), p2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(events, QStringList{});
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(pages->isAncestorOf(QApplication::focusWidget()));
    // A switch by the program keeps the focus inside as well, but does not call onChange, so the
    // count stays at 1.
    pages->SetActivePage(p1);
    EXPECT_EQ(events, QStringList{});
    EXPECT_EQ(changes, 1);
}

// Minimising the window tells every page it is hidden; that is no page switch, and the focus stays
// where it was.
TEST(PageControlFocus, MinimisingTheWindowLeavesTheFocusInThePage) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new PageControl(&window);
    auto* p1 = new QWidget;
    auto* e1 = new QLineEdit(p1);
    pages->addPage(p1, QStringLiteral("Um"));
    pages->addPage(new QWidget, QStringLiteral("Dois"));
    layout->addWidget(pages);
    wtest::showActive(window);
    e1->setFocus();
    window.showMinimized();
    window.showNormal();
    EXPECT_EQ(window.focusWidget(), e1);
}

TEST(FocusTrackerMdi, EachMdiChildIsAFormOfItsOwn) {
    QWidget main;
    auto* layout = new QVBoxLayout(&main);
    auto* area = new QMdiArea(&main);
    layout->addWidget(area);
    QStringList events;
    // The first edit lies inside the logged panel and the other one beside it in the same form, so
    // moving between them crosses the panel's border without leaving the child.
    struct Child {
        QMdiSubWindow* sub;
        QLineEdit* edit;
        QLineEdit* other;
    };
    auto makeChild = [&](const QString& n) {
        auto* form = new QWidget;
        auto* l = new QVBoxLayout(form);
        auto* panel = new QFrame(form);
        auto* pl = new QVBoxLayout(panel);
        auto* edit = new QLineEdit(panel);
        pl->addWidget(edit);
        l->addWidget(panel);
        auto* other = new QLineEdit(form);
        l->addWidget(other);
        // The log is captured by reference because it outlives the call, the name by value because
        // the parameter does not.
        FocusTracker::onEnter(panel, [&events, n] { events << "enter " + n; });
        FocusTracker::onExit(panel, [&events, n] { events << "exit " + n; });
        return Child{area->addSubWindow(form), edit, other};
    };
    Child one = makeChild("pan1");
    Child two = makeChild("pan2");
    main.resize(600, 400);
    wtest::showActive(main);
    one.sub->show();
    two.sub->show();

    area->setActiveSubWindow(one.sub);
    one.edit->setFocus();
    area->setActiveSubWindow(two.sub);
    two.edit->setFocus();
    area->setActiveSubWindow(one.sub);
    one.edit->setFocus();
    // Sorted because the test does not fix which panel is entered first. Each name must appear
    // once although the first child gets the focus twice: returning to a child is no new enter.
    events.sort();
    EXPECT_EQ(events, (QStringList{"enter pan1", "enter pan2"}));  // switching children: no exits
    events.clear();

    one.other->setFocus();  // inside the child it is an exit
    EXPECT_EQ(events, QStringList{"exit pan1"});
    events.clear();
    // Puts the focus back into the panel and drops that enter, so that closing the child starts
    // from inside the panel with an empty log.
    one.edit->setFocus();
    events.clear();
    one.sub->close();  // closing the child moves the focus away without leaving the panel
    EXPECT_EQ(events, QStringList{});
}

}  // namespace
