#!/usr/bin/env bash
# Body of `./ore demo` and `./ore serve`: tools/demo.sh demo|serve BUILD_DIR [ore-shell options...]
#
# Prepares the demonstration database and operator once, starts ore-appserver on a free loopback
# port and writes the shell's configuration for it. "demo" then opens ore-shell on the raw-material
# control at branch 0001 and stops the server when the shell closes; without a display it runs the
# shell on a virtual one (Xvfb), drives a retrieval and saves screenshots. "serve" keeps the server
# running until Ctrl+C, for an ore-shell opened by hand.
#   ORE_DEMO_DIR   folder of the demo database, token and configuration
#                  (default ~/.local/share/ore08100)
#   ORE_DEMO_SHOTS folder of the screenshots without a display (default BUILD_DIR/demo)
set -euo pipefail

usage() { echo "uso: tools/demo.sh demo|serve PASTA_DO_BUILD [opções do ore-shell]" >&2; exit 2; }
[ $# -ge 2 ] || usage
MODE=$1
case "$MODE" in demo | serve) ;; *) usage ;; esac
BUILD=$(cd "$2" && pwd)
shift 2
BIN=$BUILD/bin
for exe in ore-appserver ore-shell; do
  [ -x "$BIN/$exe" ] || { echo "demo: $BIN/$exe não existe; rode ./ore build" >&2; exit 1; }
done

DATA=${ORE_DEMO_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/ore08100}
mkdir -p "$DATA"
chmod 700 "$DATA"

# Qt wants a private runtime folder; a session without one (a plain root shell) gets one inside the
# demo's folder, emptied when the demo ends, rather than a new one in /tmp on every run.
RUNTIME=
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  RUNTIME=$DATA/run
  mkdir -p "$RUNTIME"
  chmod 700 "$RUNTIME"
  export XDG_RUNTIME_DIR=$RUNTIME
fi
DB=$DATA/demo.db
URL="sqlite:$DB"
TOKEN=$DATA/DEMO.token
CONFIG=$DATA/ore-shell.ini
LOG=$DATA/ore-appserver.log

if [ ! -f "$DB" ]; then
  echo "demo: criando o banco de demonstração em $DB"
  "$BIN/ore-appserver" init --db "$URL" --demo
fi
# A new credential on every run: the old one, if it ever leaked, stops working.
"$BIN/ore-appserver" add-operator --db "$URL" --operator DEMO --token-file "$TOKEN" >/dev/null

SERVER_PID=
cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  [ -z "$RUNTIME" ] || rm -rf "$RUNTIME"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

: >"$LOG"
"$BIN/ore-appserver" serve --db "$URL" --listen 127.0.0.1:0 >>"$LOG" 2>&1 &
SERVER_PID=$!
PORT=
for _ in $(seq 1 200); do
  PORT=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$LOG" | head -n1)
  [ -n "$PORT" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "demo: o servidor não iniciou:" >&2; cat "$LOG" >&2; exit 1; }
  sleep 0.05
done
[ -n "$PORT" ] || { echo "demo: o servidor não informou a porta a tempo" >&2; cat "$LOG" >&2; exit 1; }
echo "demo: ore-appserver em 127.0.0.1:$PORT (log: $LOG)"

cat >"$CONFIG" <<INI
[servidor]
host=127.0.0.1
porta=$PORT

[operador]
codigo=DEMO
arquivoToken=$TOKEN

[filial]
codigo=0001
nome=Matriz - São Paulo
moduFili=false

[banco]
url=$URL

[mascaras]
produto="9.99.999;1;_"

[shell]
diretorioModulos=$BUILD/lib
INI

# The shell started later without --config reads its default file: point that at the demo too,
# unless the person keeps a configuration of their own there.
DEFAULT_CONFIG=${XDG_CONFIG_HOME:-$HOME/.config}/ORE08100/ore-shell/ore-shell.ini
MARK="; escrito pelo ./ore demo"
if [ ! -e "$DEFAULT_CONFIG" ] || [ "$(head -n1 "$DEFAULT_CONFIG" 2>/dev/null)" = "$MARK" ]; then
  mkdir -p "$(dirname "$DEFAULT_CONFIG")"
  { echo "$MARK"; cat "$CONFIG"; } >"$DEFAULT_CONFIG"
  chmod 600 "$DEFAULT_CONFIG"
fi

SHELL_ARGS=(--config "$CONFIG" --open ORE08100)

if [ "$MODE" = serve ]; then
  echo "demo: o servidor atende até Ctrl+C; numa outra janela de terminal:"
  echo "  $BIN/ore-shell ${SHELL_ARGS[*]}"
  wait "$SERVER_PID"
  exit $?
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$BIN/ore-shell" "${SHELL_ARGS[@]}" "$@"
  exit $?
fi

# No display: the same on a virtual one, with a scripted retrieval and screenshots.
SHOTS=${ORE_DEMO_SHOTS:-$BUILD/demo}
mkdir -p "$SHOTS"
START=$(date +%d%m%Y)
END=$(date -d '+30 days' +%d%m%Y)
# Each step waits until it can be done (the control there and enabled), however slow the machine.
SCRIPT=(
  --step "wait-focus:medCdFilial"
  --step "shot:$SHOTS/01-tela-principal.png"
  # Type the period into the two dates and leave the branch panel: the filter dialog opens.
  --step "focus:depDtInicial"
  --step "wait-focus:depDtInicial"
  --step "keys:$START{Tab}$END{Tab}"
  --step "wait:sbtConfirma"
  --step "shot:$SHOTS/02-filtro.png"
  --step "click:sbtConfirma"
  # Raw materials came in and the filter has gone.
  --step "wait:mnuMatPrim"
  --step "shot:$SHOTS/03-orcamentos.png"
  --step "trigger:mnuMatPrim"
  --step "shot:$SHOTS/04-materia-prima.png"
  --step "trigger:mnuProduto"
  --step "shot:$SHOTS/05-produtos.png"
  --step quit
)
# A virtual display with a window manager on it, as on a desktop: focus and activation after the
# dialogs then follow a window manager's rules, not the bare X server's. Both stop with the shell.
X_PID=
WM_PID=
stop_display() {
  for pid in "$WM_PID" "$X_PID"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  WM_PID=
  X_PID=
}
trap 'stop_display; cleanup' EXIT
run_shell() {
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "demo: sem tela e sem Xvfb; usando a plataforma offscreen" >&2
    QT_QPA_PLATFORM=offscreen "$BIN/ore-shell" "$@"
    return
  fi
  local numfile=$DATA/xvfb.display
  : >"$numfile"
  # -displayfd: the server takes a free display itself and writes its number.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numfile" >/dev/null 2>&1 &
  X_PID=$!
  local n=
  for _ in $(seq 1 200); do
    n=$(tr -dc '0-9' <"$numfile")
    [ -n "$n" ] && break
    kill -0 "$X_PID" 2>/dev/null || break
    sleep 0.05
  done
  rm -f "$numfile"
  [ -n "$n" ] || { echo "demo: o Xvfb não iniciou" >&2; return 1; }
  if command -v openbox >/dev/null 2>&1; then
    DISPLAY=":$n" openbox --sm-disable >/dev/null 2>&1 &
    WM_PID=$!
    for _ in $(seq 1 200); do
      DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
      kill -0 "$WM_PID" 2>/dev/null || break
      sleep 0.05
    done
  else
    echo "demo: openbox não instalado; a tela virtual fica sem gerenciador de janelas" >&2
  fi
  local rc=0
  DISPLAY=":$n" QT_QPA_PLATFORM=xcb "$BIN/ore-shell" "$@" || rc=$?
  stop_display
  return $rc
}
run_shell "${SHELL_ARGS[@]}" "${SCRIPT[@]}" "$@"
echo "demo: imagens da tela em $SHOTS:"
ls -1 "$SHOTS"/*.png 2>/dev/null | sed 's/^/  /'
