#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace ore::test {

// A throwaway certificate authority made with the openssl command in a temporary folder, and the server
// certificates it signs. Throws std::runtime_error when openssl is missing or fails.
class TestCa {
public:
    explicit TestCa(const QString& name = QStringLiteral("ORE teste"));
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    QString certificateFile() const;  // the authority's certificate, for the clients

    struct Issued {
        QString certificateFile;
        QString keyFile;  // mode 0600
    };
    // A server certificate for these subject alternative names ("DNS:localhost", "IP:127.0.0.1").
    Issued issue(const QString& name, const QStringList& altNames);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace ore::test
