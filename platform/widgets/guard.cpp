/*
 * Runs callbacks so that what they throw ends here as a false result. guarded() and
 * guardedQuietly() share one routine and differ only in where the message goes: to the installed
 * reporter, or to the log. The reporter is a single process-wide function, and the log stands in
 * while it is empty or when it throws.
 */
#include "guard.h"

#include <data/errors.h>

#include <QtGlobal>
#include <exception>

namespace ore::widgets {

namespace {
ErrorReporter& reporter() {
    static ErrorReporter r;
    return r;
}

void logOnly(const QString& message) {
    qWarning("%s", qPrintable(message));
}
}  // namespace

void setErrorReporter(ErrorReporter r) {
    reporter() = std::move(r);
}

void reportError(const QString& message) {
    if (const auto& r = reporter()) {
        try {
            r(message);
        } catch (...) {
            // A reporter that fails must not take the event loop down with it.
            logOnly(message);
        }
    } else {
        logOnly(message);
    }
}

QString currentExceptionMessage() {
    try {
        // Rethrows the exception being handled so the clauses below can sort it by type; with none
        // active this would terminate the program.
        throw;
    } catch (const ore::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}

namespace {
bool runGuarded(const std::function<void()>& fn, void (*report)(const QString&)) {
    // An empty function counts as having run to its end.
    if (!fn) return true;
    try {
        fn();
        return true;
    } catch (const ore::Abort&) {
        // This clause must stay ahead of the catch-all, or a silent abort would be reported.
        return false;
    } catch (...) {
        report(currentExceptionMessage());
        return false;
    }
}
}  // namespace

bool guarded(const std::function<void()>& fn) {
    return runGuarded(fn, reportError);
}

bool guardedQuietly(const std::function<void()>& fn) {
    return runGuarded(fn, logOnly);
}

}  // namespace ore::widgets
