#!/usr/bin/env bash
# pg_cluster.sh start|stop DIR: a throw-away PostgreSQL 15 cluster for the test run, in DIR, reached only
# through the Unix socket in DIR with trust authentication (user postgres; the members of role
# ore_com_senha give a password).
set -euo pipefail
action=${1:?start|stop}
dir=${2:?folder}
bin=/usr/lib/postgresql/15/bin

if [ ! -x "$bin/initdb" ]; then
  echo "PostgreSQL 15 não instalado ($bin/initdb ausente): os testes PostgreSQL serão ignorados."
  exit 0
fi

# initdb and the server refuse to run as root: they run as the postgres user, who owns the folder.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
}

case "$action" in
  start)
    stop_cluster
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$dir"; fi
    chmod 700 "$dir"
    if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
        >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log"
      exit 1
    fi
    # Members of ore_com_senha must give their password, as the roles of a real deployment do.
    as_owner sed -i '1i local all +ore_com_senha scram-sha-256' "$dir/data/pg_hba.conf"
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=300" \
        start >/dev/null; then
      cat "$dir/server.log"
      exit 1
    fi
    # Root reaches the socket anyway; another user running the tests needs to pass through the folder.
    chmod 711 "$dir"
    echo "cluster PostgreSQL de teste em $dir"
    ;;
  stop)
    stop_cluster
    rm -rf "$dir"
    ;;
  *)
    echo "uso: pg_cluster.sh start|stop PASTA" >&2
    exit 2 ;;
esac
