# Sourced by packages.sh lifecycle: the packages installed for real into a Debian root of their own
# (debianroot.sh), upgraded from an older version whose database is one schema behind, removed and
# purged, with the files, links, users, database and the service's state checked after each step.
#
# systemd does not run inside the root: the scripts find /run/systemd/system as on a booted machine,
# and a policy-rc.d records what deb-systemd-invoke would have done and says "not now" (101), as
# Debian's own tests of maintainer scripts do.

UNIT=ore08100-appserver.service
WANTS=etc/systemd/system/multi-user.target.wants/$UNIT

# The same packages as an older version: the same files under a lower version number.
older_version() { # DEB OUT
  local tree=$work/antigo
  rm -rf "$tree"
  dpkg-deb -R "$1" "$tree"
  sed -i 's/^Version: \(.*\)$/Version: \1~anterior1/' "$tree/DEBIAN/control"
  dpkg-deb -b --root-owner-group "$tree" "$2" >/dev/null
}

invoked() { # ACTION: the last call that the policy-rc.d saw for the unit
  tail -n 1 "$droot/var/log/policy-rc.d.log" 2>/dev/null
}

schema() { in_root sqlite3 /var/lib/ore08100/ore.db 'SELECT MAX(VERSION) FROM SCHEMA_VERSION'; }

run_lifecycle() {
  local server station
  server=$(ls "$packages"/ore08100-server_*.deb) station=$(ls "$packages"/ore08100-station_*.deb)
  droot=$work/debian
  make_root "$droot" "$server" "$station"
  # Links that dangle before anything is installed (/etc/mtab without /proc, ...) are the root's own.
  find "$droot/etc" "$droot/usr" "$droot/lib" -xtype l 2>/dev/null | sort >"$work/links-antes"
  mkdir -p "$droot/run/systemd/system" "$droot/var/log" "$droot/debs"
  cat >"$droot/usr/sbin/policy-rc.d" <<'SH'
#!/bin/sh
echo "$*" >>/var/log/policy-rc.d.log
exit 101
SH
  chmod 755 "$droot/usr/sbin/policy-rc.d"
  older_version "$server" "$droot/debs/server-antigo.deb"
  older_version "$station" "$droot/debs/station-antigo.deb"
  cp "$server" "$droot/debs/server.deb"
  cp "$station" "$droot/debs/station.deb"

  echo "ciclo: instalação da versão anterior"
  in_root dpkg -i /debs/server-antigo.deb /debs/station-antigo.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i da versão anterior"; }
  for f in usr/sbin/ore-appserver usr/bin/ore-shell etc/ore08100/ore-appserver.conf lib/systemd/system/$UNIT \
    usr/share/man/man8/ore-appserver.8.gz usr/share/bash-completion/completions/ore-appserver \
    usr/share/bash-completion/completions/ore-shell usr/share/metainfo/org.example.ore08100.metainfo.xml; do
    [ -e "$droot/$f" ] || fail "instalado: $f ausente"
  done
  [ -e "$droot/usr/bin/ore-appserver" ] && fail "ore-appserver em /usr/bin"
  in_root getent passwd ore08100 | grep -q '^ore08100:x:[0-9]*:[0-9]*:.*:/var/lib/ore08100:/usr/sbin/nologin$' ||
    fail "usuário ore08100"
  [ "$(in_root stat -c '%U:%G %a' /var/lib/ore08100)" = "ore08100:ore08100 750" ] || fail "dono de /var/lib/ore08100"
  [ "$(in_root stat -c '%U:%G %a' /var/backups/ore08100)" = "ore08100:ore08100 750" ] || fail "dono de /var/backups/ore08100"
  [ "$(readlink "$droot/$WANTS")" = "/lib/systemd/system/$UNIT" ] || fail "serviço não habilitado"
  [ "$(invoked)" = "$UNIT start" ] || fail "serviço não iniciado na instalação: $(invoked)"
  # The service has a database to start on: the empty schema, the service's own.
  [ "$(schema)" = 2 ] || fail "banco não criado na instalação"
  [ "$(in_root stat -c %U /var/lib/ore08100/ore.db)" = ore08100 ] || fail "dono do banco"
  # What the service runs, as the service runs it.
  in_root runuser -u ore08100 -- ore-appserver add-operator --db sqlite:/var/lib/ore08100/ore.db --operator ANA \
    --token-file /var/lib/ore08100/ANA.token >/dev/null || fail "add-operator na raiz"
  in_root runuser -u ore08100 -- ore-appserver serve --db sqlite:/var/lib/ore08100/ore.db --listen 127.0.0.1:0 \
    >"$work/serve.log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 100); do grep -q '^listening on' "$work/serve.log" && break; sleep 0.1; done
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
  grep -q '^listening on 127.0.0.1:' "$work/serve.log" || { cat "$work/serve.log" >&2; fail "serve na raiz"; }
  in_root ore-shell --help | grep -- --config >/dev/null || fail "ore-shell --help na raiz"

  # The database the older version left: one schema behind (the operators' IDATIVO came in version 2),
  # with an operator in it; and a configuration that the administrator changed.
  in_root sqlite3 /var/lib/ore08100/ore.db 'ALTER TABLE OPERADOR DROP COLUMN IDATIVO;
    DELETE FROM SCHEMA_VERSION WHERE VERSION = 2' || fail "banco da versão anterior"
  sed -i 's|^ORE_OPTIONS=.*|ORE_OPTIONS=--threads 4|' "$droot/etc/ore08100/ore-appserver.conf"

  echo "ciclo: atualização"
  in_root dpkg -i /debs/server.deb /debs/station.deb >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -i da atualização"; }
  grep -qx "$UNIT stop" "$droot/var/log/policy-rc.d.log" || fail "serviço não parado antes da atualização"
  [ "$(invoked)" = "$UNIT restart" ] || fail "serviço não reiniciado depois da atualização: $(invoked)"
  [ "$(schema)" = 2 ] || fail "esquema não atualizado: $(schema)"
  in_root runuser -u ore08100 -- ore-appserver list-operators --db sqlite:/var/lib/ore08100/ore.db |
    grep -Eq '^ANA +ativo' || fail "operador perdido na atualização"
  local backup
  backup=$(ls "$droot"/var/backups/ore08100/*.db 2>/dev/null | head -n1)
  [ -n "$backup" ] || fail "nenhuma cópia do banco antes da atualização"
  [ "$(in_root sqlite3 "/var/backups/ore08100/$(basename "$backup")" 'SELECT MAX(VERSION) FROM SCHEMA_VERSION')" = 1 ] ||
    fail "a cópia não é o banco de antes"
  local mode
  mode=$(in_root stat -c '%U %a' "/var/backups/ore08100/$(basename "$backup")")
  [ "$mode" = "ore08100 640" ] || fail "cópia: dono e modo $mode"
  grep -qx 'ORE_OPTIONS=--threads 4' "$droot/etc/ore08100/ore-appserver.conf" || fail "configuração do administrador perdida"
  [ "$(readlink "$droot/$WANTS")" = "/lib/systemd/system/$UNIT" ] || fail "habilitação perdida na atualização"
  # A second configuration of the same version changes nothing and copies nothing.
  local copies
  copies=$(ls "$droot"/var/backups/ore08100 | wc -l)
  in_root dpkg -i /debs/server.deb >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "reinstalação"; }
  [ "$(ls "$droot"/var/backups/ore08100 | wc -l)" = "$copies" ] || fail "cópia sem mudança de esquema"

  echo "ciclo: remoção"
  in_root dpkg -r ore08100-station ore08100-server >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
  [ "$(invoked)" = "$UNIT stop" ] || fail "serviço não parado na remoção: $(invoked)"
  for f in usr/sbin/ore-appserver usr/bin/ore-shell lib/systemd/system/$UNIT usr/lib/ore08100; do
    [ -e "$droot/$f" ] && fail "removido: $f ficou"
  done
  [ -f "$droot/etc/ore08100/ore-appserver.conf" ] || fail "a remoção levou a configuração"
  [ "$(readlink "$droot/etc/systemd/system/$UNIT")" = /dev/null ] || fail "unidade removida sem máscara"
  [ -f "$droot/var/lib/ore08100/ore.db" ] || fail "a remoção levou o banco"

  echo "ciclo: expurgo"
  echo 'senha' >"$droot/etc/ore08100/pgpass"
  in_root dpkg -P ore08100-station ore08100-server >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg -P"; }
  [ -e "$droot/etc/ore08100" ] && fail "/etc/ore08100 ficou depois do expurgo: $(ls -A "$droot/etc/ore08100")"
  local left
  left=$(find "$droot/etc" "$droot/lib" "$droot/usr" "$droot/var/lib/systemd" -name "*ore08100*" 2>/dev/null)
  [ -z "$left" ] || fail "ficou depois do expurgo: $left"
  left=$(find "$droot/etc" "$droot/usr" "$droot/lib" -xtype l 2>/dev/null | sort | comm -13 "$work/links-antes" -)
  [ -z "$left" ] || fail "links quebrados depois do expurgo: $left"
  in_root dpkg-query -W -f='${db:Status-Abbrev}' ore08100-server 2>/dev/null | grep -q '^i' && fail "pacote ainda registrado"
  # Kept, as the guide says: the data, the copies and the user who owns them.
  [ -f "$droot/var/lib/ore08100/ore.db" ] && [ -f "$droot/var/lib/ore08100/ANA.token" ] ||
    fail "o expurgo levou os dados"
  [ -n "$(ls "$droot"/var/backups/ore08100)" ] || fail "o expurgo levou as cópias"
  in_root getent passwd ore08100 >/dev/null || fail "o expurgo levou o usuário dono dos dados"
  echo "ciclo: instalação, atualização com mudança de esquema, remoção e expurgo conferidos em $droot"
}
