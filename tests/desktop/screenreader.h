#pragma once
// The real screen reader on a scenario's desktop: Orca, speaking through a speech-dispatcher of the
// scenario's own (its sound sent to ALSA's null device), with its preferences in the scenario's
// HOME. What it says is read from its debug log, one "SPEECH OUTPUT" line per utterance.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace ore::desktop {

// The utterance of one debug-log line of Orca, or a null string when the line is no speech.
QString utterance(const QString& line);

class ScreenReader {
public:
    ScreenReader() = default;
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // Starts speech-dispatcher and Orca in that environment (the scenario's display, buses and
    // folders) and waits until Orca has said it is on. false + why.
    bool start(const QProcessEnvironment& env, const QString& folder, QString* why);
    void stop();

    // Everything said since the last mark(), in order.
    QStringList said();
    // Forgets what was said so far: the next waits and said() see only what comes after.
    void mark();
    // Waits until an utterance since the mark matches; every utterance up to and including the one
    // that matched is then used up, so a later wait looks further on.
    ::testing::AssertionResult waitFor(const QString& what, const QRegularExpression& re,
                                       int timeoutMs = 15000);
    QString logFile() const { return m_log; }

private:
    void read();

    QProcess m_speechd, m_orca;
    QString m_log;
    qint64 m_offset = 0;
    QByteArray m_partial;
    QStringList m_utterances;  // since the mark
};

}  // namespace ore::desktop
