# Sourced by packages.sh: a Debian root of the packages' own release, where they are installed for
# real (lifecycle.sh, guide.sh). Made by debootstrap from the mirror of apt's sources with the
# packages' dependencies and ROOT_EXTRAS installed, and kept as a tarball in the build folder
# (BUILD/packages/raiz-*.tar) for the next runs, which unpack a fresh copy in seconds. Needs root.

# What the guide's commands use besides the packages: sudo, PostgreSQL, openssl (with the certificate
# authorities a Debian machine has), the sqlite3 shell.
ROOT_EXTRAS=(sudo postgresql openssl ca-certificates sqlite3)

# Every dependency and recommendation of the packages, first alternative, without versions.
package_dependencies() {
  local deb
  for deb in "$@"; do dpkg-deb -f "$deb" Depends Recommends; done |
    sed 's/^[A-Za-z-]*: //' | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/^ *//; s/ *$//' | grep . | sort -u
}

# Debian's mirror as apt's sources name it.
root_mirror() {
  local mirror
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
  echo "${mirror:-http://deb.debian.org/debian}"
}

# The Debian root with the dependencies and ROOT_EXTRAS, from the cache when the same list made it.
make_root() { # DEST DEB...
  local dest=$1
  shift
  local deps suite mirror key tarball
  deps=$(package_dependencies "$@"; printf '%s\n' "${ROOT_EXTRAS[@]}")
  suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(root_mirror)
  key=$(printf '%s\n%s\n' "$suite" "$deps" | sha256sum | cut -c1-16)
  tarball=$packages/raiz-$suite-$key.tar
  # One test makes it while the others wait for it.
  exec 9>"$packages/raiz.lock"
  flock 9
  if [ ! -f "$tarball" ]; then
    echo "raiz: criando a raiz Debian $suite (uma vez; guardada em $tarball)"
    local fresh=$work/nova-raiz
    debootstrap --variant=minbase "$suite" "$fresh" "$mirror" >"$work/debootstrap.log" 2>&1 || {
      tail -n 20 "$work/debootstrap.log" >&2
      fail "debootstrap"
    }
    cp /etc/resolv.conf "$fresh/etc/resolv.conf"
    # Nothing that the dependencies install (PostgreSQL's cluster) starts while the root is made.
    printf '#!/bin/sh\nexit 101\n' >"$fresh/usr/sbin/policy-rc.d"
    chmod 755 "$fresh/usr/sbin/policy-rc.d"
    # shellcheck disable=SC2086
    chroot "$fresh" sh -c "apt-get -qq update && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
      --no-install-recommends $(echo $deps) && apt-get clean && rm /usr/sbin/policy-rc.d" >"$work/apt.log" 2>&1 || {
      tail -n 20 "$work/apt.log" >&2
      fail "dependências na raiz"
    }
    rm -f "$packages"/raiz-*.tar
    tar -C "$fresh" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    rm -rf "$fresh"
  fi
  flock -u 9
  mkdir -p "$dest"
  tar -C "$dest" -xf "$tarball"
}

# A command inside the root, with its own /proc that goes away with it.
in_root() {
  unshare --mount --fork sh -c 'mount -t proc proc "$0/proc" && exec chroot "$0" "$@"' "$droot" \
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root "$@"
}

