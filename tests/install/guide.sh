# Sourced by packages.sh guide: every ```sh block of the deployment guide run word for word, in order,
# on a Debian machine of its own (debianroot.sh) where the guide's own apt command installs the
# packages. A block runs in the login of the administrator "admin", who may use the real sudo, or of
# the user its first line names ("# como ana"), who may not. The machine has a network of its own
# (its loopback alone, so the guide's port 8100 and "listen on every address" stay inside it) and
# processes of its own: what the guide starts ends with it.
#
# systemd does not run there. In its place a systemctl (and journalctl) of the test starts the
# service from its own unit file, as the unit's user with its environment file and umask, and
# PostgreSQL with pg_ctlcluster; policy-rc.d is absent, so the package's scripts start and restart
# the service through deb-systemd-invoke as on a booted machine. The passwords that a command asks
# for come on its standard input.

# The stand-in for systemctl, in /usr/local/bin of the machine.
guide_systemctl() {
  cat <<'SH'
#!/bin/bash
set -euo pipefail
args=()
for a in "$@"; do
  case "$a" in -*) ;; *) args+=("$a") ;; esac
done
action=${args[0]:-}
unit=${args[1]:-}
unit=${unit%.service}
journal=/var/log/ore08100-appserver.log
pidfile=/run/ore08100-appserver.pid

running() { [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; }

stop_service() {
  if running; then
    kill "$(cat "$pidfile")"
    while running; do sleep 0.1; done
  fi
  rm -f "$pidfile"
}

# As systemd runs the unit: its user and group, the environment file read line by line, its umask,
# the command line with the variables expanded (and nothing globbed).
start_service() {
  local unitfile=/lib/systemd/system/ore08100-appserver.service
  get() { sed -n "s/^$1=//p" "$unitfile" | head -n 1; }
  local user group envfile command mask before
  user=$(get User) group=$(get Group) envfile=$(get EnvironmentFile) command=$(get ExecStart) mask=$(get UMask)
  touch "$journal"
  before=$(wc -l <"$journal")
  (
    while IFS= read -r line; do
      case "$line" in '' | '#'* | ';'*) continue ;; esac
      export "${line%%=*}=${line#*=}"
    done <"$envfile"
    umask "$mask"
    cd /
    set -f
    eval "exec setpriv --reuid=$user --regid=$group --init-groups $command"
  ) >>"$journal" 2>&1 </dev/null &
  echo $! >"$pidfile"
  for _ in $(seq 1 300); do
    tail -n +$((before + 1)) "$journal" | grep -q '^listening on ' && return 0
    running || break
    sleep 0.1
  done
  tail -n +$((before + 1)) "$journal" >&2
  return 1
}

case "$action" in
  daemon-reload) exit 0 ;;
  is-enabled)
    [ -e "/etc/systemd/system/multi-user.target.wants/$unit.service" ] && { echo enabled; exit 0; }
    echo disabled
    exit 1 ;;
  is-active)
    [ "$unit" = ore08100-appserver ] && running && exit 0
    exit 3 ;;
esac
case "$unit" in
  ore08100-appserver)
    case "$action" in
      start) running || start_service ;;
      stop) stop_service ;;
      restart) stop_service; start_service ;;
      *) echo "systemctl de teste: $action não previsto" >&2; exit 1 ;;
    esac ;;
  postgresql | postgresql@15-main)
    pg_ctlcluster --skip-systemctl-redirect 15 main "$action" ;;
  *) echo "systemctl de teste: unidade $unit não prevista" >&2; exit 1 ;;
esac
SH
}

# What the blocks have besides the machine's commands: the station opens offscreen and closes by
# itself, and anything it complains about fails the block.
guide_prelude() {
  cat <<'SH'
ore-shell() {
  local err
  err=$(mktemp)
  QT_QPA_PLATFORM=offscreen command ore-shell "$@" --quit-after-ms 1500 2>"$err" || { cat "$err" >&2; return 1; }
  if grep -v 'XDG_RUNTIME_DIR\|propagateSizeHints' "$err" | grep -q .; then cat "$err" >&2; return 1; fi
  rm -f "$err"
}
SH
}

# Run inside the machine as root: its users, PostgreSQL running as after its installation, every
# block in its user's login, then what the guide promised.
guide_driver() {
  cat <<'SH'
set -euo pipefail
echo "127.0.1.1 $(hostname)" >>/etc/hosts
useradd --create-home --shell /bin/bash admin
echo 'admin ALL=(ALL:ALL) NOPASSWD: ALL' >/etc/sudoers.d/admin
chmod 440 /etc/sudoers.d/admin
useradd --create-home --shell /bin/bash ana
install -o admin -g admin -m 644 /guia/pacotes/*.deb /home/admin/
mkdir -p /dev/shm
pg_ctlcluster --skip-systemctl-redirect 15 main start
count=0
for block in /guia/bloco-*.sh; do
  user=admin
  first=$(head -n 1 "$block")
  case "$first" in "# como "*) user=${first#"# como "} ;; esac
  echo "guia: $(basename "$block") ($user)"
  if ! setsid --wait runuser --login "$user" --command \
    "bash -euo pipefail -c '. /guia/prelude.sh; . $block'" <<<$'senha-da-estacao\nsenha-da-estacao'; then
    echo "FALHOU: o bloco $(basename "$block") do guia, como $user:" >&2
    cat "$block" >&2
    exit 1
  fi
  count=$((count + 1))
done
fail() { echo "FALHOU: $*" >&2; exit 1; }
[ "$count" -ge 10 ] || fail "só $count blocos sh no guia"
runuser -u ore08100 -- ore-appserver list-operators --db 'postgresql://ore08100@/ore08100?host=/var/run/postgresql' |
  grep -Eq '^ANA +ativo +todas' || fail "ANA no PostgreSQL"
grep -q 'listening on 0.0.0.0:8100' /var/log/ore08100-appserver.log || fail "o serviço não atendeu com TLS"
station=/home/ana/.config/ORE08100/ore-shell
[ "$(stat -c '%U %a' "$station/ANA.token")" = "ana 600" ] || fail "credencial de ana: $(stat -c '%U %a' "$station/ANA.token")"
[ "$(head -n 1 "$station/banco.senha")" = senha-da-estacao ] || fail "senha da estação"
[ "$(stat -c '%U %a' "$station/banco.senha")" = "ana 600" ] || fail "senha da estação legível por outros"
ls /var/backups/ore08100/ore-*.db /var/backups/ore08100/ore08100-*.dump >/dev/null || fail "cópias"
pg_ctlcluster --skip-systemctl-redirect 15 main stop
echo "guia: $count blocos executados"
SH
}

run_guide() { # GUIDE.md
  local md=$1
  droot=$work/maquina
  make_root "$droot" "$packages"/ore08100-server_*.deb "$packages"/ore08100-station_*.deb
  local guide=$droot/guia
  mkdir -p "$guide/pacotes" "$droot/run/systemd/system"
  cp "$packages"/ore08100-*.deb "$guide/pacotes/"
  awk -v dir="$guide" '
    /^```sh$/ { n++; f = sprintf("%s/bloco-%02d.sh", dir, n); inblock = 1; next }
    /^```/ { inblock = 0; next }
    inblock { print > f }' "$md"
  chmod 644 "$guide"/bloco-*.sh
  guide_systemctl >"$droot/usr/local/bin/systemctl"
  printf '#!/bin/sh\nexec cat /var/log/ore08100-appserver.log\n' >"$droot/usr/local/bin/journalctl"
  chmod 755 "$droot/usr/local/bin/systemctl" "$droot/usr/local/bin/journalctl"
  guide_prelude >"$guide/prelude.sh"
  guide_driver >"$guide/driver.sh"
  # Its own network, mounts and processes: the last end with the driver.
  unshare --net --mount --pid --fork --kill-child sh -c \
    'ip link set lo up && mount -t proc proc "$0/proc" && exec chroot "$0" env -i \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
      bash /guia/driver.sh' "$droot" || fail "o guia não foi seguido até o fim"
}
