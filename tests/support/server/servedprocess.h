#pragma once

// ore-appserver as a child process on a free loopback port, with an operator of its own, and its memory
// as the kernel counts it: what a request costs the real server, measured from outside.

#include <QByteArray>
#include <QCborStreamWriter>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace ore::test {

class ServedProcess {
public:
    // `env`: NAME=value settings added to the server's environment; `extra`: more options of serve.
    ServedProcess(const QString& program, const QString& dbUrl, const QStringList& env = {},
                  const QStringList& extra = {})
        : m_program(program), m_dbUrl(dbUrl) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& v : env) e.insert(v.section(u'=', 0, 0), v.section(u'=', 1));
        process.setProcessEnvironment(e);
        process.start(
            program,
            QStringList{"serve", "--db", dbUrl, "--listen", "127.0.0.1:0", "--threads", "2"} + extra);
        if (!process.waitForStarted()) return;
        const QDeadlineTimer ready(30000);
        while (port == 0 && !ready.hasExpired() && process.state() == QProcess::Running) {
            process.waitForReadyRead(int(ready.remainingTime()));
            out += process.readAllStandardOutput();
            if (out.startsWith("listening on 127.0.0.1:") && out.contains('\n'))
                port = out.mid(23, out.indexOf('\n') - 23).toInt();
        }
    }
    // A new operator of branch 0001, by the administrator's command; its token.
    QString addOperator(const QString& code) const {
        QProcess admin;
        admin.start(m_program, {"add-operator", "--db", m_dbUrl, "--operator", code, "--branches", "1"});
        admin.waitForFinished(60000);
        return QString::fromUtf8(admin.readAllStandardOutput()).trimmed();
    }
    ~ServedProcess() {
        process.terminate();
        if (!process.waitForFinished(30000)) process.kill();
    }
    ServedProcess(const ServedProcess&) = delete;
    ServedProcess& operator=(const ServedProcess&) = delete;

    // "VmRSS" (resident now) or "VmHWM" (the most it held since the last resetPeak), in bytes.
    qint64 memory(const char* field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        const QByteArray key = QByteArray(field) + ':';
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(key))
                return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
        return -1;
    }
    // The peak starts again from what is resident now.
    bool resetPeak() const {
        QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(process.processId()));
        return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
    }

    QProcess process;
    QByteArray out;
    int port = 0;

private:
    QString m_program;
    QString m_dbUrl;
};

// Bodies of about `bytes` each that cost the most to read: an array where a text is expected (in CBOR
// and in JSON: every element a value of its own), and a packet argument of many rows.
struct CostlyBody {
    const char* name;
    std::string contentType;
    QByteArray body;
};

inline std::vector<CostlyBody> costlyBodies(qsizetype bytes) {
    std::vector<CostlyBody> out;
    const auto envelope = [](QCborStreamWriter& w, const char* method, qsizetype params) {
        w.startMap(4);
        w.append(QLatin1StringView("jsonrpc"));
        w.append(QLatin1StringView("2.0"));
        w.append(QLatin1StringView("id"));
        w.append(1);
        w.append(QLatin1StringView("method"));
        w.append(QLatin1StringView(method));
        w.append(QLatin1StringView("params"));
        w.startArray(quint64(params));
    };
    {
        QByteArray b;
        b.reserve(bytes + 64);
        QCborStreamWriter w(&b);
        envelope(w, "GetOrcaEvento", 1);
        w.startArray(quint64(bytes));
        for (qsizetype k = 0; k < bytes; ++k) w.append(0);
        w.endArray();
        w.endArray();
        w.endMap();
        out.push_back({"cbor_array", "application/cbor", b});
    }
    {
        QByteArray b = R"({"jsonrpc":"2.0","id":1,"method":"GetOrcaEvento","params":[[0)";
        b.reserve(bytes + 64);
        while (b.size() < bytes) b.append(",0");
        b.append("]]}");
        out.push_back({"json_array", "application/json", b});
    }
    {
        constexpr qsizetype kRowBytes = 43;  // the CBOR of one row below
        const qsizetype rows = bytes / kRowBytes;
        QByteArray b;
        b.reserve(bytes + 4096);
        QCborStreamWriter w(&b);
        envelope(w, "SetCancela", 3);
        w.startMap(2);
        w.append(QLatin1StringView("fields"));
        w.startArray(4);
        for (const char* f : {"NRORCAMENTO:string", "QT:float", "NR:integer", "DT:datetime"}) {
            const QList<QByteArray> nt = QByteArray(f).split(':');
            w.startMap(2);
            w.append(QLatin1StringView("name"));
            w.append(QLatin1StringView(nt[0]));
            w.append(QLatin1StringView("type"));
            w.append(QLatin1StringView(nt[1]));
            w.endMap();
        }
        w.endArray();
        w.append(QLatin1StringView("rows"));
        w.startArray(quint64(rows));
        for (qsizetype r = 0; r < rows; ++r) {
            w.startArray(4);
            w.append(QString::number(r).rightJustified(7, u'0'));
            w.append(double(r) + 0.5);
            w.append(qint64(100000 + r % 900000));
            w.append(QLatin1StringView("2026-01-02T03:04:05"));
            w.endArray();
        }
        w.endArray();
        w.endMap();
        w.append(QLatin1StringView("E"));
        w.append(QLatin1StringView("0001"));
        w.endArray();
        w.endMap();
        out.push_back({"cbor_packet", "application/cbor", b});
    }
    return out;
}

}  // namespace ore::test
