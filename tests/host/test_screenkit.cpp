// The screens' building kit: where the focus stands when a value is refused, and the look of
// required fields and placed labels.
#include <host/consist.h>
#include <host/hostui.h>
#include <host/screenkit.h>
#include <recordingui.h>

#include <data/errors.h>
#include <widgets/dateeditplus.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using ore::test::UiKind;

namespace {

struct Janela {
    QWidget janela;
    QLineEdit* outro = new QLineEdit(&janela);
    QLineEdit* campo = new QLineEdit(&janela);

    Janela() {
        auto* lay = new QVBoxLayout(&janela);
        lay->addWidget(outro);
        lay->addWidget(campo);
        janela.show();
        QApplication::setActiveWindow(&janela);
        outro->setFocus();
    }
};

TEST(ScreenKit, ARefusedValueTakesTheFocusBeforeItsMessageAFailureAfterIt) {
    struct Case {
        const char* name;
        std::function<void(Janela&)> run;
        bool aborts;
        bool focusedAtMessage;  // the field had the focus while the message stood
        bool focusedAfter;
    };
    const Case cases[] = {
        {"refused", [](Janela& j) { ore::host::refuse(j.campo, QStringLiteral("recusado")); }, true, true,
         true},
        {"failed",
         [](Janela& j) {
             ore::host::focusOnFailure(j.campo,
                                       [] { ore::host::MensErro(QStringLiteral("recusado"), true); });
         },
         true, false, true},
        {"passed", [](Janela& j) { ore::host::focusOnFailure(j.campo, [] {}); }, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ore::test::RecordingUi ui;
        Janela j;
        ASSERT_TRUE(j.outro->hasFocus());
        QList<bool> focoNaMensagem;
        ui.onCall(UiKind::Error, [&](const ore::test::UiCall&) { focoNaMensagem << j.campo->hasFocus(); });
        bool abortou = false;
        try {
            c.run(j);
        } catch (const ore::Abort&) {
            abortou = true;
        }
        EXPECT_EQ(abortou, c.aborts);
        EXPECT_EQ(ui.errors(), c.aborts ? QStringList{QStringLiteral("recusado")} : QStringList{});
        EXPECT_EQ(focoNaMensagem, c.aborts ? QList<bool>{c.focusedAtMessage} : QList<bool>{});
        EXPECT_EQ(j.campo->hasFocus(), c.focusedAfter);
    }
}

TEST(ScreenKit, MarksChangeTheFieldColoursOnlyAndLabelsKeepTheFontTheyInherit) {
    QWidget tela;
    QPalette cores = tela.palette();
    cores.setColor(QPalette::Base, Qt::white);
    cores.setColor(QPalette::ToolTipBase, QColor(255, 255, 225));
    cores.setColor(QPalette::ToolTipText, Qt::black);
    cores.setColor(QPalette::Button, QColor(212, 208, 200));
    cores.setColor(QPalette::ButtonText, QColor(20, 20, 20));
    cores.setColor(QPalette::Text, Qt::darkBlue);
    tela.setPalette(cores);
    // Each background with the text that belongs to it in the scheme; a required field says so.
    struct Mark {
        void (*mark)(QWidget*);
        QPalette::ColorRole base, text;
        const char* description;
    };
    for (const Mark& m :
         {Mark{&ore::host::markRequired, QPalette::ToolTipBase, QPalette::ToolTipText, "obrigatório"},
          Mark{&ore::host::markDisplayOnly, QPalette::Button, QPalette::ButtonText, ""}}) {
        auto* e = new QLineEdit(&tela);
        m.mark(e);
        EXPECT_EQ(e->palette().color(QPalette::Base), cores.color(m.base));
        EXPECT_EQ(e->palette().color(QPalette::Text), cores.color(m.text));
        EXPECT_EQ(e->accessibleDescription(), QString::fromUtf8(m.description));
        EXPECT_EQ(tela.palette().color(QPalette::Base), Qt::white) << "the parent keeps its own";
        EXPECT_EQ(tela.palette().color(QPalette::Text), Qt::darkBlue);
    }
    auto* data = new ore::widgets::TDateEditPlus(&tela);
    ore::host::setUpRequiredDate(data);
    EXPECT_EQ(data->palette().color(QPalette::Base), cores.color(QPalette::ToolTipBase));
    EXPECT_EQ(data->nomeSemana().value(0), QStringLiteral("Domingo")) << "Sunday first";
    EXPECT_EQ(data->nomeSemana().size(), 7);
    EXPECT_FALSE(data->saveTime());

    QFont letra(QStringLiteral("DejaVu Sans"), 15);
    tela.setFont(letra);
    auto* grupo = new QGroupBox(QStringLiteral("Período"), &tela);
    ore::host::setBold(grupo, true);
    ASSERT_TRUE(grupo->font().bold());
    for (const bool bold : {false, true}) {
        SCOPED_TRACE(bold ? "bold" : "plain");
        QLabel* l = ore::host::placedLabel(QStringLiteral("de"), grupo, 8, 21, bold);
        EXPECT_EQ(l->parentWidget(), grupo);
        EXPECT_EQ(l->text(), QStringLiteral("de"));
        EXPECT_EQ(l->pos(), QPoint(8, 21));
        EXPECT_EQ(l->font().bold(), bold);
        EXPECT_EQ(l->font().pointSize(), 15);
        EXPECT_EQ(l->font().family(), grupo->font().family());
    }
    EXPECT_TRUE(grupo->font().bold()) << "a plain label leaves its group bold";
}

// The search button takes no focus: F9 in its code runs it, elsewhere it does nothing.
TEST(ScreenKit, F9InTheCodeRunsItsSearchWhileTheSearchCanBeUsed) {
    Janela j;
    auto* busca = new QToolButton(&j.janela);
    busca->setFocusPolicy(Qt::NoFocus);
    ore::host::searchOnF9(j.campo, busca);
    QSignalSpy cliques(busca, &QToolButton::clicked);
    j.campo->setFocus();
    ASSERT_TRUE(j.campo->hasFocus());
    QTest::keyClick(j.campo, Qt::Key_F9);
    EXPECT_EQ(cliques.size(), 1);
    busca->setEnabled(false);
    QTest::keyClick(j.campo, Qt::Key_F9);
    EXPECT_EQ(cliques.size(), 1) << "a disabled search is not run";
    busca->setEnabled(true);
    j.outro->setFocus();
    QTest::keyClick(j.outro, Qt::Key_F9);
    EXPECT_EQ(cliques.size(), 1) << "F9 belongs to the code's field only";
}

}  // namespace
