#pragma once

#include "hostexport.h"
#include "session.h"

#include <QString>

namespace ore::host {

// The shell's configuration file (INI):
//
//   [servidor]  host=127.0.0.1   porta=8080   https=false   ca=/etc/ore08100/ca.pem (optional)
//   [operador]  codigo=DEMO      arquivoToken=/home/x/.config/ore08100/DEMO.token
//   [filial]    codigo=0001      nome=Matriz     moduFili=false
//   [banco]     url=sqlite:/home/x/.local/share/ore08100/demo.db   (or postgresql://..., no password)
//               arquivoSenha=/home/x/.config/ore08100/banco.senha   (optional, PostgreSQL)
//   [mascaras]  produto="99.99.9999;0;_"
//   [shell]     diretorioModulos=/opt/ore08100/lib   (optional)
//
// A relative token-file, password-file or SQLite path is taken from the folder of the configuration
// file.
struct ShellConfig {
    Session session;
    QString tokenFile;
    QString moduleDir;  // empty: the default beside the executable
};

// Reads the file and the operator's token; throws ore::Error with a Portuguese text naming what
// is missing or wrong.
ORE_HOST_EXPORT ShellConfig loadShellConfig(const QString& file);

}  // namespace ore::host
