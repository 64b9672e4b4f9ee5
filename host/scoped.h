#pragma once

// Guards for the calls that come in pairs. Whichever way a block is left, by its end or by an
// exception on its way to the caller, the second call is made, and made once. Guards in one block
// undo in the reverse order of their declaration.
//
// Their ends run the undoing call from a destructor. An exception thrown from there while another
// one travels ends the program, as in any destructor; the calls guarded here do not throw (stopping
// the animation, giving a data set its controls back, putting a reaction back).

#include "busy.h"

#include <data/clientdataset.h>
#include <data/datasource.h>

#include <exception>
#include <utility>

class QWidget;

namespace ore::host {

// The busy animation (busy.h) for as long as the guard lives. stop() ends it before the block ends,
// for what must not stand under "Pesquisando, aguarde..." (an error box, a success message); it
// stops once, and a later start() runs the animation again. The end stops it too, also when it was
// never started (DeactiveShowAvi is harmless then), so a block that may start it needs no
// bookkeeping of its own.
class BusyAnimation {
public:
    BusyAnimation() = default;
    BusyAnimation(QWidget* over, int kind) { start(over, kind); }
    ~BusyAnimation() { stop(); }
    BusyAnimation(const BusyAnimation&) = delete;
    BusyAnimation& operator=(const BusyAnimation&) = delete;

    void start(QWidget* over, int kind) {
        ActiveShowAvi(over, kind);
        m_stopped = false;
    }
    void stop() {
        if (m_stopped) return;
        m_stopped = true;
        DeactiveShowAvi();
    }

private:
    bool m_stopped = false;
};

// A data set's controls disabled (ClientDataSet::disableControls) until the guard ends, or until
// enable() when they must follow the data set sooner (a message that stands over the list as it is
// now); they are enabled once.
class ControlsDisabled {
public:
    explicit ControlsDisabled(ore::data::ClientDataSet& dataSet) : m_dataSet(&dataSet) {
        dataSet.disableControls();
    }
    ~ControlsDisabled() { enable(); }
    ControlsDisabled(const ControlsDisabled&) = delete;
    ControlsDisabled& operator=(const ControlsDisabled&) = delete;

    void enable() {
        if (ore::data::ClientDataSet* ds = std::exchange(m_dataSet, nullptr)) ds->enableControls();
    }

private:
    ore::data::ClientDataSet* m_dataSet;
};

// A data source's state-change reaction detached until the guard ends, then put back as it was:
// edits and posts meanwhile do not run it one by one.
class ReactionSuspended {
public:
    explicit ReactionSuspended(ore::data::DataSource& source)
        : m_source(source), m_reaction(source.onStateChange()) {
        source.setOnStateChange(nullptr);
    }
    ~ReactionSuspended() { m_source.setOnStateChange(std::move(m_reaction)); }
    ReactionSuspended(const ReactionSuspended&) = delete;
    ReactionSuspended& operator=(const ReactionSuspended&) = delete;

private:
    ore::data::DataSource& m_source;
    ore::data::DataSource::Reaction m_reaction;
};

// Runs fn when the block ends, whichever way it is left (a screen's commands brought up to date
// after an edit that may fail halfway).
template <typename Fn>
class AtExit {
public:
    explicit AtExit(Fn fn) : m_fn(std::move(fn)) {}
    ~AtExit() noexcept(false) { m_fn(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    Fn m_fn;
};

// Runs fn only when the block is left by an exception, before the exception travels on (the focus
// put on the control whose value was refused).
template <typename Fn>
class OnFailure {
public:
    explicit OnFailure(Fn fn) : m_fn(std::move(fn)), m_pending(std::uncaught_exceptions()) {}
    ~OnFailure() noexcept(false) {
        if (std::uncaught_exceptions() > m_pending) m_fn();
    }
    OnFailure(const OnFailure&) = delete;
    OnFailure& operator=(const OnFailure&) = delete;

private:
    Fn m_fn;
    int m_pending;
};

}  // namespace ore::host
