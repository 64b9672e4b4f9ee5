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
            qWarning("%s", qPrintable(message));
        }
    } else {
        qWarning("%s", qPrintable(message));
    }
}

QString currentExceptionMessage() {
    try {
        throw;
    } catch (const ore::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Erro inesperado.");
    }
}

bool guarded(const std::function<void()>& fn) {
    if (!fn) return true;
    try {
        fn();
        return true;
    } catch (const ore::Abort&) {
        return false;
    } catch (...) {
        reportError(currentExceptionMessage());
        return false;
    }
}

bool guardedQuietly(const std::function<void()>& fn) {
    if (!fn) return true;
    try {
        fn();
        return true;
    } catch (const ore::Abort&) {
        return false;
    } catch (...) {
        qWarning("%s", qPrintable(currentExceptionMessage()));
        return false;
    }
}

}  // namespace ore::widgets
