#!/usr/bin/env bash
# packages.sh build|lint|installed|guide BUILD_DIR SOURCE_DIR
#   build      the Debian packages of BUILD_DIR (cpack), into BUILD_DIR/packages
#   lint       lintian over them: no errors
#   installed  their contents extracted into a temporary root (as dpkg would lay them out) and run from
#              there, with nothing of the build or source tree on any path: the server's commands, the
#              service's hardening, and the shell's retrieval through its step driver; then the same
#              install rules under another prefix
#   guide      the commands of docs/deployment.md, on a Debian machine of their own (guide.sh)
#   lifecycle  the packages installed for real into a Debian root of their own, upgraded, removed and
#              purged (lifecycle.sh)
# guide and lifecycle need root and debootstrap (debianroot.sh), and are skipped (77) without them.
set -euo pipefail
action=${1:?build|lint|installed|guide|lifecycle}
build=$(cd "${2:?build folder}" && pwd)
source=$(cd "${3:?source folder}" && pwd)
packages=$build/packages

fail() {
  echo "FALHOU: $*" >&2
  exit 1
}

# The extracted root: every package in it, in a temporary folder that a trap removes.
extract() {
  work=$(mktemp -d /tmp/ore-pacotes.XXXXXX)
  trap 'for p in $(jobs -p); do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null; rm -rf "$work"' EXIT
  root=$work/raiz
  mkdir -p "$root" "$work/home"
  local deb
  for deb in "$packages"/ore08100-server_*.deb "$packages"/ore08100-station_*.deb; do
    [ -f "$deb" ] || fail "pacote ausente em $packages (rode ./ore package)"
    dpkg-deb -x "$deb" "$root"
  done
  # What the installed programs see: the root's programs first, the system's libraries, and a home of
  # their own; nothing that points back at the build.
  export PATH=$root/usr/sbin:$root/usr/bin:/usr/sbin:/usr/bin:/sbin:/bin
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
  export XDG_CACHE_HOME=$work/home/.cache XDG_RUNTIME_DIR=$work/home/run
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  unset LD_LIBRARY_PATH ORE_MODULE_DIR QT_PLUGIN_PATH
  cd "$work"
}

# Fails when a running process maps a file of the build or source tree.
no_tree_mapped() { # PID WHAT
  local maps
  maps=$(awk '{print $6}' "/proc/$1/maps" | sort -u)
  grep -F -e "$build" -e "$source" <<<"$maps" && fail "$2 carregou arquivos da árvore de compilação"
  grep -Eq "^$root/usr/lib/(.*/)?ore08100/" <<<"$maps" || fail "$2 não carregou as bibliotecas instaladas"
}

# Starts ore-appserver serve in the background; sets server_pid and port.
serve() { # DB LOG [options...]
  local db=$1 log=$2
  shift 2
  ore-appserver serve --db "$db" --listen 127.0.0.1:0 "$@" >"$log" 2>&1 &
  server_pid=$!
  port=
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log")
    [ -n "$port" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "o servidor não iniciou"
}

case "$action" in
  build)
    mkdir -p "$packages"
    rm -f "$packages"/*.deb
    (cd "$build" && cpack -G DEB -B "$packages" >"$packages/cpack.log" 2>&1) || {
      cat "$packages/cpack.log" >&2
      fail "cpack"
    }
    ls "$packages"/*.deb
    ;;

  lint)
    command -v lintian >/dev/null || fail "lintian não instalado"
    # Clean at every level lintian has, pedantic included: what does not apply here is overridden in
    # packaging/lintian/, each with its reason.
    lintian --pedantic --info --fail-on error,warning,info,pedantic --tag-display-limit 0 \
      "$packages"/ore08100-server_*.deb "$packages"/ore08100-station_*.deb
    command -v appstreamcli >/dev/null || fail "appstreamcli não instalado"
    appstreamcli validate --pedantic --no-net "$source"/packaging/*.metainfo.xml
    ;;

  installed)
    extract
    # Nothing of the tests or the benchmarks, and every program and library finds the others relative
    # to itself.
    find "$root" -name 'test_*' -o -name 'bench_*' -o -name '*.a' | grep . && fail "pacote com testes"
    while read -r elf; do
      runpath=$(readelf -d "$elf" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
      case "$runpath" in
        '$ORIGIN'*) ;;
        *) fail "$elf: RUNPATH '$runpath' não é relativo ao próprio arquivo" ;;
      esac
      # Debian's hardening, as hardening-check reads it: position-independent, read-only relocations
      # bound at start-up, the stack protector; the programs also call the fortified functions.
      headers=$(readelf -lW "$elf") dynamic=$(readelf -dW "$elf") symbols=$(readelf --dyn-syms -W "$elf")
      grep -q 'GNU_RELRO' <<<"$headers" || fail "$elf: sem RELRO"
      grep -Eq 'BIND_NOW|Flags:.* NOW' <<<"$dynamic" || fail "$elf: sem BIND_NOW"
      grep -q '__stack_chk_fail' <<<"$symbols" || fail "$elf: sem proteção da pilha"
      case "$elf" in
        */bin/* | */sbin/*)
          grep -q 'Flags:.*PIE' <<<"$dynamic" || fail "$elf: não é PIE"
          grep -Eq '__[a-z]+_chk@' <<<"$symbols" || fail "$elf: sem as funções fortificadas"
          ;;
      esac
    done < <(find "$root/usr" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c \
      'head -c4 "$1" | grep -q ELF && echo "$1"' _ {} \;)
    [ -f "$root/usr/share/ore/reports/ORE081/01-orcamentos-do-periodo.orl" ] || fail "leiautes ausentes"
    grep -qx 'ORE_DB=sqlite:/var/lib/ore08100/ore.db' "$root/etc/ore08100/ore-appserver.conf" ||
      fail "configuração do serviço"
    if command -v systemd-analyze >/dev/null; then
      # The unit's hardening, as systemd rates it: "OK" or better.
      systemd-analyze security --offline=true --root="$root" --threshold=20 ore08100-appserver.service \
        >/dev/null || fail "exposição do serviço acima de 2.0"
    fi

    ore-appserver --version | grep -q '^ore-appserver ' || fail "ore-appserver --version"
    # bash completes every command that --help lists, and each program's options.
    completions=$root/usr/share/bash-completion/completions
    complete_words() { # PROGRAM FUNCTION WORD...: what bash offers after the words
      bash -c 'source /usr/share/bash-completion/bash_completion && source "$1/$2" && shift 2 &&
        COMP_WORDS=("$@") && COMP_CWORD=$(($# - 1)) && COMP_LINE="$*" && COMP_POINT=${#COMP_LINE} &&
        "$0" && printf "%s\n" "${COMPREPLY[@]}"' "$2" "$completions" "$1" "${@:3}"
    }
    for command in $(ore-appserver --help | sed -n 's/^  ore-appserver \([a-z-]*\) .*/\1/p'); do
      complete_words ore-appserver _ore_appserver ore-appserver "${command:0:3}" | grep -x -- "$command" >/dev/null ||
        fail "o bash não completa ore-appserver $command"
    done
    complete_words ore-appserver _ore_appserver ore-appserver serve --mi | grep -x -- --migrate >/dev/null ||
      fail "o bash não completa serve --migrate"
    for option in $(env -u DISPLAY ore-shell --help | grep -o -- '--[a-z-]*' | sort -u); do
      complete_words ore-shell _ore_shell ore-shell "$option" | grep -x -- "$option" >/dev/null ||
        fail "o bash não completa ore-shell $option"
    done
    env -u DISPLAY -u QT_QPA_PLATFORM ore-shell --help | grep -- --config >/dev/null || fail "ore-shell --help"

    db=sqlite:$work/ore.db
    ore-appserver init --db "$db" --demo
    ore-appserver add-operator --db "$db" --operator DEMO --branches 0001 --token-file "$work/DEMO.token"
    ore-appserver list-operators --db "$db" | grep -Eq '^DEMO +ativo +0001' || fail "list-operators"
    serve "$db" "$work/servidor.log"
    no_tree_mapped "$server_pid" ore-appserver

    cat >"$work/ore-shell.ini" <<INI
[servidor]
host=127.0.0.1
porta=$port
[operador]
codigo=DEMO
arquivoToken=DEMO.token
[filial]
codigo=0001
nome=Matriz
[banco]
url=$db
INI
    start=$(date +%d%m%Y)
    end=$(date -d '+30 days' +%d%m%Y)
    QT_QPA_PLATFORM=offscreen ore-shell --config "$work/ore-shell.ini" --open ORE08100 \
      --step wait-focus:medCdFilial --step focus:depDtInicial --step wait-focus:depDtInicial \
      --step "keys:${start}{Tab}${end}{Tab}" --step click:sbtConfirma --step trigger:mnuProduto \
      --step "shot:$work/produtos.png" >"$work/shell.log" 2>&1 &
    shell_pid=$!
    for _ in $(seq 1 1200); do
      [ -s "$work/produtos.png" ] && break
      kill -0 "$shell_pid" 2>/dev/null || { cat "$work/shell.log" >&2; fail "ore-shell terminou antes"; }
      sleep 0.1
    done
    [ -s "$work/produtos.png" ] || { cat "$work/shell.log" >&2; fail "a consulta não chegou ao fim"; }
    no_tree_mapped "$shell_pid" ore-shell
    grep -Eq "/usr/lib/(.*/)?ore08100/libORE08100.so" "/proc/$shell_pid/maps" || fail "módulo não carregado"
    kill "$shell_pid"
    for method in GetOrcaEvento GetMateriaPrima; do
      grep -q "op=DEMO method=$method .*outcome=ok" "$work/servidor.log" || {
        cat "$work/servidor.log" >&2
        fail "$method não respondido"
      }
    done
    # The same install rules under another prefix: the machine's files stay inside it.
    cmake --install "$build" --prefix "$work/opt" >"$work/install.log"
    for f in sbin/ore-appserver bin/ore-shell etc/ore08100/ore-appserver.conf \
      lib/systemd/system/ore08100-appserver.service share/ore/reports/ORE081; do
      [ -e "$work/opt/$f" ] || fail "cmake --install --prefix: $f ausente"
    done
    grep -q "^-- Installing: /etc\|^-- Installing: /lib/" "$work/install.log" && fail "instalou fora do prefixo"
    "$work/opt/sbin/ore-appserver" list-operators --db "$db" | grep -q '^DEMO' || fail "ore-appserver de $work/opt"
    echo "pacotes instalados em $root: servidor e estação funcionaram"
    ;;

  guide | lifecycle)
    if [ "$(id -u)" != 0 ] || ! command -v debootstrap >/dev/null; then
      echo "$action: precisa de root e do debootstrap (a máquina Debian de teste); não executado"
      exit 77
    fi
    extract
    # shellcheck source=/dev/null
    source "$source/tests/install/debianroot.sh"
    if [ "$action" = guide ]; then
      # shellcheck source=/dev/null
      source "$source/tests/install/guide.sh"
      run_guide "$source/docs/deployment.md"
    else
      # shellcheck source=/dev/null
      source "$source/tests/install/lifecycle.sh"
      run_lifecycle
    fi
    ;;

  piuparts)
    # Debian's own test of installing and purging, in the same root: nothing left behind but the data
    # that the package keeps on purge on purpose (the guide says so), no broken links, no failed script.
    if [ "$(id -u)" != 0 ] || ! command -v piuparts >/dev/null || ! command -v debootstrap >/dev/null; then
      echo "piuparts: precisa de root, do piuparts e do debootstrap; não executado"
      exit 77
    fi
    extract
    # shellcheck source=/dev/null
    source "$source/tests/install/debianroot.sh"
    droot=$work/base
    make_root "$droot" "$packages"/ore08100-server_*.deb "$packages"/ore08100-station_*.deb
    suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
    piuparts --existing-chroot "$droot" --hard-link --tmpdir "$work" -d "$suite" -m "$(root_mirror)" \
      --no-upgrade-test -I '/var/lib/ore08100(/.*)?' -I '/var/backups/ore08100(/.*)?' \
      -l "$work/piuparts.log" "$packages"/ore08100-server_*.deb "$packages"/ore08100-station_*.deb \
      >/dev/null 2>&1 || { grep -E 'ERROR|FAIL' "$work/piuparts.log" >&2; fail "piuparts"; }
    grep -E -A2 "PASS|WARN" "$work/piuparts.log" | sed "s/^[0-9ms.]* //" || true
    ;;

  *)
    echo "uso: packages.sh build|lint|installed|guide|lifecycle|piuparts BUILD SOURCE" >&2
    exit 2 ;;
esac
