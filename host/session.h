#pragma once

#include "hostexport.h"

#include <QString>

namespace ore::host {

// What the host knows of the person and place it runs for.
struct Session {
    QString branch;  // current branch code
    QString branchName;
    bool moduFili = false;  // the modules work for the current branch only
    QString operatorCode;
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = 0;
    bool serverHttps = false;  // TLS to the server, its certificate and host name verified
    QString serverCaFile;      // the authority that signs it; empty: the system's authorities
    QString token;             // bearer token of the operator, read from the token file
    QString productPicture =
        QStringLiteral("9.99.999;1;_");  // edit mask of product codes, stored with their points
    QString databaseUrl;                 // sqlite:PATH or postgresql://...
};

ORE_HOST_EXPORT Session& session();
ORE_HOST_EXPORT void setSession(const Session& s);

ORE_HOST_EXPORT QString FiliProc();
ORE_HOST_EXPORT QString NomeFiliProc();
ORE_HOST_EXPORT bool ModuFili();
ORE_HOST_EXPORT QString Operador();
ORE_HOST_EXPORT QString WebURL();
ORE_HOST_EXPORT int WebPort();
ORE_HOST_EXPORT QString DBPict(int pictureKind);

}  // namespace ore::host
