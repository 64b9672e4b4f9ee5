# Sourced by packages.sh guide: runs every ```sh block of the deployment guide, in order, against the
# packages extracted into $root. What the guide does to the machine is done inside the sandbox:
#   - the system's folders (/etc/ore08100, /var/lib/ore08100, ...) are those of $root;
#   - PostgreSQL is the test run's cluster (ORE_TEST_PG_URL), its socket in place of /var/run/postgresql;
#   - sudo runs the command as this user (giving files to the guide's users is left out); apt finds the
#     packages already extracted;
#   - systemctl starts ore08100-appserver from the unit's own ExecStart and configuration, on a free
#     loopback port, and "restarts" PostgreSQL by checking the pg_hba.conf lines the guide wrote;
#   - the passwords that a command asks for come on its standard input.

guide_prelude() {
  cat <<'SH'
sudo() {
  local user=
  while [ $# -gt 0 ]; do
    case "$1" in
      -u) user=$2; shift 2 ;;
      -*) shift ;;
      *) break ;;
    esac
  done
  if [ "$1" = install ]; then
    # No such users here: the folder is made for this user.
    local args=() skip=
    for a in "$@"; do
      if [ -n "$skip" ]; then skip=; continue; fi
      case "$a" in -o|-g) skip=1; continue ;; esac
      args+=("$a")
    done
    set -- "${args[@]}"
  fi
  case "$1" in
    chown|chgrp) return 0 ;;  # to the guide's users, who do not exist here
  esac
  if [ "$user" = postgres ]; then PGUSER=postgres "$@"; else "$@"; fi
}

apt() {
  [ "$1" = install ] || { echo "guia: apt $1 não previsto" >&2; return 1; }
  shift
  local p
  for p in "$@"; do
    case "$p" in
      ./*.deb) ls "$GUIDE_PACKAGES"/$(basename "$p") >/dev/null || return 1 ;;
      *) dpkg-query -W -f='${Status}\n' "$p" | grep -q 'install ok installed' || return 1 ;;
    esac
  done
  # What the server package's postinst makes.
  mkdir -p "$GUIDE_ROOT/var/lib/ore08100"
}

systemctl() {
  local action=$1 unit=${!#}
  case "$unit" in
    ore08100-appserver*)
      if [ -f "$GUIDE_WORK/service.pid" ]; then
        kill "$(cat "$GUIDE_WORK/service.pid")" 2>/dev/null || true
        while kill -0 "$(cat "$GUIDE_WORK/service.pid")" 2>/dev/null; do sleep 0.1; done
        rm -f "$GUIDE_WORK/service.pid"
      fi
      [ "$action" = stop ] && return 0
      local unitfile=$GUIDE_ROOT/lib/systemd/system/ore08100-appserver.service
      local envfile exec
      envfile=$(sed -n 's/^EnvironmentFile=//p' "$unitfile")
      exec=$(sed -n 's/^ExecStart=//p' "$unitfile")
      local before
      before=$(wc -l <"$GUIDE_WORK/journal.log" 2>/dev/null || echo 0)
      (
        # Read as systemd reads an EnvironmentFile: KEY=VALUE, the value to the end of the line.
        local line
        while IFS= read -r line; do
          case "$line" in '' | '#'* | ';'*) continue ;; esac
          line=${line%\"}
          export "${line%%=*}=$(v=${line#*=}; echo "${v#\"}")"
        done <"$GUIDE_ROOT$envfile"
        ORE_DB=${ORE_DB//\/var\/lib\/ore08100/$GUIDE_ROOT\/var\/lib\/ore08100}
        ORE_LISTEN=127.0.0.1:0  # never the guide's port or every address, here
        eval "exec $GUIDE_ROOT$exec"
      ) >>"$GUIDE_WORK/journal.log" 2>&1 &
      echo $! >"$GUIDE_WORK/service.pid"
      local port=
      for _ in $(seq 1 300); do
        port=$(tail -n +$((before + 1)) "$GUIDE_WORK/journal.log" |
          sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p')
        [ -n "$port" ] && break
        kill -0 "$(cat "$GUIDE_WORK/service.pid")" 2>/dev/null || { cat "$GUIDE_WORK/journal.log" >&2; return 1; }
        sleep 0.1
      done
      echo "$port" >"$GUIDE_WORK/service.port"
      ;;
    postgresql*)
      # The lines the guide added must be ones this PostgreSQL reads without error.
      local hba rules
      hba=$(psql -U postgres -At -c 'SHOW hba_file' postgres)
      cp "$hba" "$GUIDE_WORK/hba.saved"
      cat "$GUIDE_WORK/postgresql/pg_hba.conf" >>"$hba"
      rules=$(psql -U postgres -At -c "SELECT count(*) FILTER (WHERE error IS NOT NULL) || ' ' || count(*) FILTER (WHERE 'estacao' = ANY(user_name)) FROM pg_hba_file_rules" postgres)
      cp "$GUIDE_WORK/hba.saved" "$hba"
      [ "$rules" = "0 1" ] || { echo "guia: pg_hba.conf recusado ($rules)" >&2; return 1; }
      ;;
    *) echo "guia: systemctl $* não previsto" >&2; return 1 ;;
  esac
}

journalctl() { cat "$GUIDE_WORK/journal.log"; }

# The window opens offscreen and closes by itself; the guide's port is the service's.
ore-shell() {
  local ini=$HOME/.config/ORE08100/ore-shell/ore-shell.ini
  sed -i "s/^porta=.*/porta=$(cat "$GUIDE_WORK/service.port")/" "$ini"
  QT_QPA_PLATFORM=offscreen command ore-shell "$@" --quit-after-ms 1500 2>"$GUIDE_WORK/shell.err" || {
    cat "$GUIDE_WORK/shell.err" >&2
    return 1
  }
  ! grep . "$GUIDE_WORK/shell.err" | grep -v 'XDG_RUNTIME_DIR\|propagateSizeHints' | grep -q . || {
    cat "$GUIDE_WORK/shell.err" >&2
    return 1
  }
}
SH
}

run_guide() { # GUIDE.md
  local md=$1
  [ -n "${ORE_TEST_PG_URL:-}" ] || fail "o guia precisa do cluster PostgreSQL do teste (ORE_TEST_PG_URL)"
  local socket=${ORE_TEST_PG_URL#*host=}
  export GUIDE_ROOT=$root GUIDE_WORK=$work GUIDE_PACKAGES=$work/pacotes
  export PGHOST=$socket PATH=$PATH:/usr/lib/postgresql/15/bin
  mkdir -p "$GUIDE_PACKAGES" "$work/postgresql"
  cp "$packages"/ore08100-*.deb "$GUIDE_PACKAGES/"
  guide_prelude >"$work/prelude.sh"
  : >"$work/journal.log"
  trap 'psql -U postgres -q -c "ALTER SYSTEM RESET listen_addresses" postgres >/dev/null 2>&1 || true
        [ -f "$work/service.pid" ] && kill "$(cat "$work/service.pid")" 2>/dev/null; wait 2>/dev/null
        rm -rf "$work"' EXIT
  # One file per block; the machine's places become the sandbox's.
  awk -v dir="$work" '
    /^```sh$/ { n++; f = sprintf("%s/bloco-%02d.sh", dir, n); inblock = 1; next }
    /^```/ { inblock = 0; next }
    inblock { print > f }' "$md"
  local block count=0
  for block in "$work"/bloco-*.sh; do
    sed -i -e "s|/etc/ore08100|$root/etc/ore08100|g" -e "s|/var/lib/ore08100|$root/var/lib/ore08100|g" \
      -e "s|/var/backups/ore08100|$root/var/backups/ore08100|g" -e "s|/var/run/postgresql|$socket|g" \
      -e "s|/etc/postgresql/15/main|$work/postgresql|g" "$block"
    echo "guia: $(basename "$block")"
    (cd "$GUIDE_PACKAGES" && setsid --wait bash -euo pipefail -c ". '$work/prelude.sh'; . '$block'" \
      <<<$'senha-da-estacao\nsenha-da-estacao') || fail "o bloco $(basename "$block") do guia falhou:
$(cat "$block")"
    count=$((count + 1))
  done
  [ "$count" -ge 10 ] || fail "só $count blocos sh no guia"
  # What the guide promised is there.
  ore-appserver list-operators --db "postgresql://ore08100@/ore08100?host=$socket" | grep -Eq '^ANA +ativo +todas' ||
    fail "ANA no PostgreSQL"
  grep -q "op=ANA\|listening on" "$work/journal.log" || fail "registro do serviço"
  [ "$(head -n1 "$HOME/.config/ORE08100/ore-shell/banco.senha")" = senha-da-estacao ] || fail "senha da estação"
  [ "$(stat -c %a "$HOME/.config/ORE08100/ore-shell/banco.senha")" = 600 ] || fail "senha da estação legível por outros"
  ls "$root"/var/backups/ore08100/ore-*.db "$root"/var/backups/ore08100/ore08100-*.dump >/dev/null
  echo "guia: $count blocos executados"
}
