#pragma once

#include "hostexport.h"

#include <QIcon>
#include <QString>

namespace ore::host {

// The pictures of the commands: one SVG per command in the host library (":/ore/icons/NAME.svg"),
// drawn at whatever size and scale the screen asks, so they stay sharp at 144 dpi. A disabled
// command is drawn grey and faint, plainly unavailable on a light or a dark palette.
//
// Names: incluir, alterar, excluir, procurar, verificar, confirmar, cancelar, imprimir, visualizar,
// ajuda, sair, fechar, primeiro, anterior, proximo, ultimo, filtrar, retirada, entrada,
// cancelar-retirada, cancelar-entrada, pesquisar, salvar, abrir, guia, sobre, voltar, avancar,
// inicio, navegador, janelas-cascata, janelas-lado, janelas-fechar. An unknown name gives a null
// icon.
ORE_HOST_EXPORT QIcon commandIcon(const QString& name);

// The application's own picture, for every window of the program.
ORE_HOST_EXPORT QIcon applicationIcon();

}  // namespace ore::host
