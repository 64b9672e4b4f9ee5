// The print system's own word on a queue and on a job (CUPS), so that printing says what happened
// instead of what was hoped: a queue that refuses jobs is named with its reason before anything is
// sent, and after sending the job's number and state decide what the person is told.

#include "reportdesigner_p.h"

#include <QFile>
#include <QThread>

#include <cups/cups.h>

namespace ore::report {

namespace {

// "paused", "media-empty-error" ... in the person's words where CUPS has a usual one.
QString reasonText(const QString& reasons) {
    QStringList out;
    for (const QString& r : reasons.split(u',', Qt::SkipEmptyParts)) {
        const QString t = r.trimmed();
        if (t == QLatin1String("none")) continue;
        if (t == QLatin1String("paused"))
            out << QStringLiteral("a impressora foi parada");
        else if (t.startsWith(QLatin1String("media-empty")))
            out << QStringLiteral("falta papel");
        else if (t.startsWith(QLatin1String("offline")))
            out << QStringLiteral("a impressora está desligada ou fora da rede");
        else
            out << t;
    }
    return out.join(QStringLiteral(", "));
}

}  // namespace

std::optional<PrintQueue> printQueue(const QString& printer) {
    if (printer.isEmpty()) return std::nullopt;
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                     printer.toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    static const char* const wanted[] = {"printer-is-accepting-jobs", "printer-state",
                                         "printer-state-message", "printer-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, wanted);
    // No CUPS server, or no queue of that name: Qt prints as it can.
    ipp_t* answer = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!answer) return std::nullopt;
    if (ippGetStatusCode(answer) > IPP_STATUS_OK_EVENTS_COMPLETE) {
        ippDelete(answer);
        return std::nullopt;
    }
    PrintQueue q;
    if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN))
        q.accepting = ippGetBoolean(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM))
        q.stopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state-message", IPP_TAG_TEXT))
        q.reason = QString::fromUtf8(ippGetString(a, 0, nullptr)).trimmed();
    if (q.reason.isEmpty())
        if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state-reasons", IPP_TAG_KEYWORD)) {
            QStringList reasons;
            for (int i = 0; i < ippGetCount(a); ++i)
                reasons << QString::fromUtf8(ippGetString(a, i, nullptr));
            q.reason = reasonText(reasons.join(u','));
        }
    ippDelete(answer);
    return q;
}

SentJob sendToQueue(const QString& printer, const QString& file, const QString& title,
                    const JobOptions& chosen) {
    const QByteArray name = printer.toUtf8(), path = QFile::encodeName(file), doc = title.toUtf8();
    cups_option_t* options = nullptr;
    int count = 0;
    count = cupsAddOption("copies", QByteArray::number(qMax(1, chosen.copies)).constData(), count, &options);
    count = cupsAddOption("collate", chosen.collate ? "true" : "false", count, &options);
    if (!chosen.sides.isEmpty())
        count = cupsAddOption("sides", chosen.sides.toLatin1().constData(), count, &options);
    SentJob job;
    job.id = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.constData(), path.constData(), doc.constData(), count,
                            options);
    cupsFreeOptions(count, options);
    if (job.id <= 0) job.error = QString::fromUtf8(cupsLastErrorString());
    return job;
}

JobState jobState(const QString& printer, int id) {
    const QByteArray name = printer.toUtf8();
    // A job moves on within moments on a queue that works; one that waits longer is told as waiting.
    for (int attempt = 0;; ++attempt) {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, name.constData(), 0, CUPS_WHICHJOBS_ALL);
        JobState s = JobState::Unknown;
        for (int i = 0; i < n; ++i)
            if (jobs[i].id == id) {
                switch (jobs[i].state) {
                    case IPP_JSTATE_PENDING:
                    case IPP_JSTATE_HELD:
                        s = JobState::Waiting;
                        break;
                    case IPP_JSTATE_PROCESSING:
                        s = JobState::Printing;
                        break;
                    case IPP_JSTATE_COMPLETED:
                        s = JobState::Done;
                        break;
                    case IPP_JSTATE_STOPPED:
                    case IPP_JSTATE_CANCELED:
                        s = JobState::Refused;
                        break;
                    default:
                        s = JobState::Failed;
                }
            }
        cupsFreeJobs(n, jobs);
        const std::optional<PrintQueue> q = printQueue(printer);
        if (s == JobState::Done || s == JobState::Refused || s == JobState::Failed || attempt >= 30 ||
            (q && q->stopped))
            return s;
        QThread::msleep(100);
    }
}

}  // namespace ore::report
