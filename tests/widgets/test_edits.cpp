/*
 * Sends key and mouse events to masked edits, a date edit, a flat button and a page control, and
 * checks the text they store and show, where the focus ends up and which callbacks run. The mask
 * cases form a table that one parameterised test types into an edit and then puts back into a
 * second one. The date tests share a fixture whose second edit gives the focus somewhere to go
 * when the date is left. The button and page control tests build their own windows and count
 * callbacks in local variables, so a refused click shows as an unchanged count.
 */
#include <widgets/buttonflat.h>
#include <widgets/dateeditplus.h>
#include <widgets/maskedit.h>
#include <widgets/pagecontrol.h>

#include "widgettestutil.h"

#include <data/errors.h>

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>
#include <ctime>

using namespace ore::widgets;

namespace {

// A mask has three parts split by semicolons: the pattern, 1 or 0 for whether the stored text
// keeps the pattern's literals, and the character shown for a blank. Typing 12345678901 into
// 999.999.999-99 stores 123.456.789-01 with 1 and the bare digits with 0; the display is the same.
struct MaskCase {
    const char* mask;
    const char* typed;
    const char* text;     // stored text
    const char* display;  // what the edit shows
};

class MaskEditTyping : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskEditTyping, StoresTheTypedCharactersWithoutBlanks) {
    const MaskCase c = GetParam();
    MaskEdit edit;
    edit.setEditMask(QString::fromUtf8(c.mask));
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
    EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));
    EXPECT_EQ(edit.displayText(), QString::fromUtf8(c.display));

    // The stored text put back shows the same.
    MaskEdit again;
    // The mask goes in before the text, so setText() has to fit the text into it: a stored
    // 123.456.789-01 must not come back with its literals doubled.
    again.setEditMask(QString::fromUtf8(c.mask));
    again.setText(edit.text());
    EXPECT_EQ(again.text(), edit.text());
}

// Refused characters use up no position: 1a2b3 gives 123 and leaves the fourth place blank. In the
// last row the backslash makes the A a literal instead of a mask letter, so the typed digits fill
// the 99 and the kept literal makes the stored text A12.
INSTANTIATE_TEST_SUITE_P(
    Masks, MaskEditTyping,
    ::testing::Values(MaskCase{"9999;0; ", "12", "12", "12  "},      // optional digits
                      MaskCase{"9999;0; ", "", "", "    "},          // nothing typed: empty text
                      MaskCase{"9999;0; ", "1a2b3", "123", "123 "},  // letters refused
                      MaskCase{"999.999.999-99;0;_", "12345678901", "12345678901", "123.456.789-01"},
                      MaskCase{"99.999.999/9999-99;0;_", "12345678000190", "12345678000190",
                               "12.345.678/0001-90"},
                      MaskCase{"99.99.9999;0;_", "1234", "1234", "12.34.____"},
                      MaskCase{"999.999.999-99;1;_", "12345678901", "123.456.789-01", "123.456.789-01"},
                      MaskCase{">LLL;0;_", "ab1c", "ABC", "ABC"},  // upper case, letters only
                      MaskCase{"(99) 9999;0;_", "1134", "1134", "(11) 34__"},
                      MaskCase{"\\A99;1;_", "12", "A12", "A12"}));  // escaped literal

TEST(MaskEdit, UpperCaseAndMaxLengthWithoutMask) {
    MaskEdit edit;
    edit.setUpperCase(true);
    edit.setMaxLength(3);
    QTest::keyClicks(&edit, "abcd");
    EXPECT_EQ(edit.text(), "ABC");
    edit.clear();
    EXPECT_EQ(edit.text(), "");
}

// The two notations use 0 and 9 the other way round: a host 9 is an optional digit, which Qt
// writes as 0, and a host 0 is a required one, which Qt writes as 9. Letters shift too: L becomes
// A while A becomes N, so replacing them one after another in the same string would translate some
// twice.
TEST(MaskEdit, TranslatesHostNotation) {
    EXPECT_EQ(parseHostMask("9999;0; ").qtInputMask, "0000; ");
    EXPECT_EQ(parseHostMask("000-LlAaCc;0;_").qtInputMask, "999-AaNnXx;_");
    EXPECT_EQ(parseHostMask("99/99;1;_").keepLiterals, true);
    EXPECT_TRUE(parseHostMask("").isEmpty());
}

class DateEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(date = new TDateEditPlus(&window));
        layout->addWidget(other = new MaskEdit(&window));
        // The window has to be active first, because Qt merely notes a focus set in an inactive
        // window. The focus starts on the other edit, so a test decides when the date edit gets
        // it.
        wtest::showActive(window);
        other->setFocus();
    }
    QWidget window;
    TDateEditPlus* date = nullptr;
    MaskEdit* other = nullptr;
};

// An empty date is a valid value: the check lets it through, and the text comes back empty,
// without slashes. Clearing a set date must lead back to the same text.
TEST_F(DateEditTest, EmptyDateIsEmptyTextAndNullDate) {
    EXPECT_EQ(date->text(), "");
    EXPECT_TRUE(date->GetDate().isNull());
    EXPECT_NO_THROW(date->CheckValidDate());
    date->setDate(QDate(2026, 3, 12));
    date->clear();
    EXPECT_EQ(date->text(), "");
}

TEST_F(DateEditTest, TypedDateGivesTheDateWithoutTime) {
    date->setCursorPosition(0);
    QTest::keyClicks(date, "12032026");
    EXPECT_EQ(date->text(), "12/03/2026");
    EXPECT_EQ(date->GetDate(), QDateTime(QDate(2026, 3, 12), QTime(0, 0)));
    EXPECT_NO_THROW(date->CheckValidDate());
    // With the time saved only the date part is compared, since this test does not fix the time.
    date->setSaveTime(true);
    EXPECT_EQ(date->GetDate().date(), QDate(2026, 3, 12));
}

// Wherever the click lands in an empty or half-typed date, typing goes on from the first blank.
TEST_F(DateEditTest, AClickPutsTheCaretAtTheFirstBlank) {
    const int right = date->width() - 4;
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(right, date->height() / 2));
    QTest::keyClicks(date, "1701");
    EXPECT_EQ(date->text(), "17/01/    ");
    // Leaving and clicking again covers the half-typed state: the first blank now follows 17/01/,
    // so 2027 fills the year.
    other->setFocus();
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(right, date->height() / 2));
    QTest::keyClicks(date, "2027");
    EXPECT_EQ(date->text(), "17/01/2027");
    // A click inside what is typed stays there, to correct a digit.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(2, date->height() / 2));
    EXPECT_EQ(date->cursorPosition(), 0);
}

// A day whose midnight the local zone skipped (Brazil's clock changes until 2019) is still that day.
TEST_F(DateEditTest, DateInALocalTimeGapIsValid) {
    qputenv("TZ", "America/Sao_Paulo");
    // Makes the C library read the changed TZ, on which local time depends.
    tzset();
    // If this midnight counts as valid there is no gap to test, and the checks below would prove
    // nothing.
    if (QDateTime(QDate(2018, 11, 4), QTime(0, 0)).isValid()) GTEST_SKIP() << "no time-zone data";
    date->setDate(QDate(2018, 11, 4));
    // Plain local midnight was just found invalid, so a GetDate() that returned it unchanged would
    // fail here.
    const QDateTime d = date->GetDate();
    EXPECT_TRUE(d.isValid());
    EXPECT_EQ(d.date(), QDate(2018, 11, 4));
    EXPECT_EQ(d.time(), QTime(0, 0));
}

TEST_F(DateEditTest, InvalidDateIsRefusedWithTheFocusOnTheEdit) {
    // The first text is complete but has an impossible day and month; the second is one digit
    // short, so the year stays unfinished.
    for (const QString& typed : {QString("32132026"), QString("3102202")}) {
        date->clear();
        date->setCursorPosition(0);
        QTest::keyClicks(date, typed);
        // The focus leaves first, so finding it on the date edit below shows that the check
        // brought it back.
        other->setFocus();
        EXPECT_TRUE(date->GetDate().isNull());
        try {
            date->CheckValidDate();
            ADD_FAILURE() << "accepted " << typed.toStdString();
        } catch (const ore::Error& e) {
            EXPECT_EQ(e.message(), QString("'%1' não é uma data válida.").arg(date->text()));
        }
        EXPECT_EQ(QApplication::focusWidget(), date);
    }
    date->setText("32/13/2026");
    try {
        date->CheckValidDate();
        ADD_FAILURE();
    } catch (const ore::Error& e) {
        EXPECT_EQ(e.message(), "'32/13/2026' não é uma data válida.");
    }
}

TEST(ButtonFlat, NeverTakesTheFocusAndClicksThroughTheGuard) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new MaskEdit(&window);
    auto* button = new TButtonFlat(&window);
    layout->addWidget(edit);
    layout->addWidget(button);
    wtest::showActive(window);
    edit->setFocus();
    // Collects the reported messages. The handler below throws, and its message has to arrive here
    // instead of the exception escaping through Qt's event handling.
    wtest::ReportedErrors errors;
    int clicks = 0;
    button->onClick = [&] {
        ++clicks;
        throw ore::Error("falhou");
    };
    button->setCaption("Retirada do Estoque");
    button->setHint("Retirada do Estoque");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(errors.messages, QStringList{"falhou"});
    EXPECT_EQ(QApplication::focusWidget(), edit);
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

TEST(PageControl, DisabledPageCannotBeChosenAndOnlyUserSwitchesChange) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* pages = new PageControl(&window);
    layout->addWidget(pages);
    QWidget* p0 = new QLabel("a");
    QWidget* p1 = new QLabel("b");
    QWidget* p2 = new QLabel("c");
    pages->addPage(p0, "Orçamentos");
    pages->addPage(p1, "Produtos");
    pages->addPage(p2, "Matéria Prima");
    wtest::showActive(window);
    int changes = 0;
    // Counts the switches made by the user; the total at the end depends on SetActivePage() adding
    // nothing.
    pages->onChange = [&] { ++changes; };
    auto clickTab = [&](int i) {
        QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(i).center());
    };

    pages->SetActivePage(p2);
    EXPECT_EQ(pages->activePage(), p2);
    EXPECT_EQ(changes, 0);
    clickTab(1);
    EXPECT_EQ(pages->activePage(), p1);
    EXPECT_EQ(changes, 1);

    pages->setPageEnabled(p2, false);
    clickTab(2);
    EXPECT_EQ(pages->activePage(), p1);
    EXPECT_FALSE(p2->isEnabled());
    EXPECT_EQ(changes, 1);

    // The page shown may be disabled: it stays shown with its contents locked.
    pages->setPageEnabled(p1, false);
    EXPECT_EQ(pages->activePage(), p1);
    EXPECT_FALSE(p1->isEnabled());
    // Leaving a disabled page for an enabled one works and is the second counted switch. The way
    // back is refused until the page is enabled again, and that click is the third.
    clickTab(0);
    EXPECT_EQ(pages->activePage(), p0);
    clickTab(1);
    EXPECT_EQ(pages->activePage(), p0);
    pages->setPageEnabled(p1, true);
    clickTab(1);
    EXPECT_EQ(pages->activePage(), p1);
    EXPECT_TRUE(p1->isEnabled());

    // The program may show a disabled page.
    pages->SetActivePage(p2);
    EXPECT_EQ(pages->activePage(), p2);
    EXPECT_FALSE(p2->isEnabled());
    EXPECT_EQ(changes, 3);  // the three tab clicks that switched
}

TEST(PageControl, HidingThePageWithTheFocusKeepsTheFocusInThePageControl) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new MaskEdit(&window);
    auto* pages = new PageControl(&window);
    auto* after = new MaskEdit(&window);
    layout->addWidget(before);
    layout->addWidget(pages);
    layout->addWidget(after);
    auto* p0 = new QWidget;
    auto* inPage = new MaskEdit(p0);
    auto* p1 = new QWidget;
    new MaskEdit(p1);
    pages->addPage(p0, "Orçamentos");
    pages->addPage(p1, "Produtos");
    pages->setPageEnabled(p1, false);  // the page shown next takes no focus: Qt would pass it on
    // Makes the edit after the page control the next stop in the tab order, so a focus passed on
    // by Qt would land outside and fail the test.
    QWidget::setTabOrder(inPage, after);
    wtest::showActive(window);
    inPage->setFocus();
    pages->SetActivePage(p1);
    EXPECT_EQ(pages->activePage(), p1);
    // A lost focus is a failure too, and the pointer must not be null for the check below. Which
    // widget inside the page control gets the focus is left open.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(pages->isAncestorOf(QApplication::focusWidget()));
}

}  // namespace
