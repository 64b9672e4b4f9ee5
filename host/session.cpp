/*
 * Holds the process's one session, built at the first call of session(); setSession() assigns into
 * it, so references taken earlier stay valid and see the new values.
 */
#include "session.h"

namespace ore::host {

Session& session() {
    static Session s;
    return s;
}

void setSession(const Session& s) {
    session() = s;
}

QString FiliProc() {
    return session().branch;
}

QString NomeFiliProc() {
    return session().branchName;
}

bool ModuFili() {
    return session().moduFili;
}

QString Operador() {
    return session().operatorCode;
}

QString WebURL() {
    return session().serverHost;
}

int WebPort() {
    return session().serverPort;
}

// Kinds other than 0 have no mask.
QString DBPict(int pictureKind) {
    return pictureKind == 0 ? session().productPicture : QString();
}

}  // namespace ore::host
