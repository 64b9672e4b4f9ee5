// The scope guards of the paired calls: every way out of a block makes the second call, once.
#include <host/hostui.h>
#include <host/scoped.h>
#include <recordingui.h>

#include <data/clientdataset.h>
#include <data/datasource.h>
#include <data/errors.h>

#include <gtest/gtest.h>

#include <functional>

using ore::data::ClientDataSet;
using ore::data::DataSource;
using ore::data::FieldKind;
using ore::host::BusyAnimation;
using ore::test::UiKind;

namespace {

struct Falha {};

// Runs body in a block of its own; true when the block was left by the exception.
bool roda(const std::function<void()>& body) {
    try {
        body();
    } catch (const Falha&) {
        return true;
    }
    return false;
}

QList<UiKind> tipos(const ore::test::RecordingUi& ui) {
    QList<UiKind> out;
    for (const auto& c : ui.calls()) out << c.kind;
    return out;
}

TEST(BusyAnimationGuard, EveryWayOutStopsTheAnimationOnceAndAMessageAfterStopStandsAlone) {
    using K = UiKind;
    struct Case {
        const char* name;
        std::function<void(BusyAnimation&)> body;
        QList<UiKind> expected;
    };
    const Case cases[] = {
        {"ends", [](BusyAnimation& a) { a.start(nullptr, 6); }, {K::BusyStart, K::BusyStop}},
        {"throws",
         [](BusyAnimation& a) {
             a.start(nullptr, 6);
             throw Falha{};
         },
         {K::BusyStart, K::BusyStop}},
        {"stopped for an error box",
         [](BusyAnimation& a) {
             a.start(nullptr, 6);
             a.stop();
             ore::host::hostUi().showError(QStringLiteral("recusado"));
             throw Falha{};
         },
         {K::BusyStart, K::BusyStop, K::Error}},
        {"started again after a stop",
         [](BusyAnimation& a) {
             a.start(nullptr, 1);
             a.stop();
             a.start(nullptr, 6);
         },
         {K::BusyStart, K::BusyStop, K::BusyStart, K::BusyStop}},
        // A block that leaves before its start still stops: harmless when nothing runs.
        {"never started", [](BusyAnimation&) { throw Falha{}; }, {K::BusyStop}},
    };
    for (const Case& c : cases) {
        ore::test::RecordingUi ui;
        roda([&] {
            BusyAnimation animacao;
            c.body(animacao);
        });
        EXPECT_EQ(tipos(ui), c.expected) << c.name;
        EXPECT_FALSE(ui.busyRunning()) << c.name;
    }
}

TEST(DataSetGuards, ControlsComeBackOnceAndTheReactionAsItWasWhicheverWayTheBlockEnds) {
    ClientDataSet cds{QStringLiteral("cds")};
    cds.addField(QStringLiteral("NOME"), FieldKind::String, 10);
    cds.createDataSet();
    DataSource dts;
    dts.setDataSet(&cds);
    int reacoes = 0;
    dts.setOnStateChange([&reacoes](DataSource&) { ++reacoes; });

    for (const bool falha : {false, true}) {
        SCOPED_TRACE(falha ? "throws" : "ends");
        // Someone further out holds the controls too: giving them back twice would free them early.
        cds.disableControls();
        const bool saiuPorFalha = roda([&] {
            ore::host::ControlsDisabled desligados(cds);
            const ore::host::ReactionSuspended suspensa(dts);
            cds.append();
            cds.fieldByName(QStringLiteral("NOME")).setAsString(QStringLiteral("x"));
            cds.post();
            desligados.enable();  // sooner, as before a message over the list
            if (falha) throw Falha{};
        });
        EXPECT_EQ(saiuPorFalha, falha);
        EXPECT_EQ(reacoes, 0);
        EXPECT_TRUE(cds.controlsDisabled());
        cds.enableControls();
        EXPECT_FALSE(cds.controlsDisabled());

        cds.edit();
        cds.post();
        EXPECT_GT(reacoes, 0) << "the reaction is back";
        reacoes = 0;
    }
}

TEST(ExitGuards, AtExitRunsOnEveryWayOutOnFailureOnlyWhenAnExceptionLeavesItsBlock) {
    for (const bool falha : {false, true}) {
        SCOPED_TRACE(falha ? "throws" : "ends");
        QStringList feito;
        roda([&] {
            const ore::host::AtExit fim([&] { feito << QStringLiteral("fim"); });
            const ore::host::OnFailure foco([&] { feito << QStringLiteral("foco"); });
            if (falha) throw Falha{};
        });
        // Undone in the reverse order of declaration.
        EXPECT_EQ(feito, falha ? QStringList({QStringLiteral("foco"), QStringLiteral("fim")})
                               : QStringList({QStringLiteral("fim")}));
    }

    // A block that ends normally inside a destructor run by another exception has not failed.
    bool focou = false;
    struct Limpeza {
        bool* focou;
        ~Limpeza() {
            const ore::host::OnFailure foco([this] { *focou = true; });
        }
    };
    EXPECT_TRUE(roda([&] {
        Limpeza limpeza{&focou};
        throw Falha{};
    }));
    EXPECT_FALSE(focou);
}

}  // namespace
