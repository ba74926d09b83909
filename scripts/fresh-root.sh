# A fresh Debian system to run in, for scripts/fresh-machine-times and
# scripts/check-packages (sourced by both; needs root). A minimal root made
# once with debootstrap, cached in build/fresh-machine/pristine with this
# machine's apt sources, and copied afresh for each use.

# fresh_root_pristine WORK: makes WORK/pristine unless it is there. Returns
# non-zero, with the reason on stderr, when it cannot (no debootstrap to be
# had, the archive not reachable).
fresh_root_pristine() {
  local work=$1 pristine=$1/pristine
  [ -x "$pristine/bin/bash" ] && return 0
  if ! command -v debootstrap >/dev/null &&
    ! apt-get install -y -q debootstrap >/dev/null 2>&1; then
    echo "debootstrap is not installed and cannot be installed" >&2
    return 1
  fi
  mkdir -p "$work"
  local mirror codename
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
  [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
  echo "fresh root: making a minimal $codename root (debootstrap, log $work/debootstrap.log)" >&2
  rm -rf "$pristine.part"
  if ! debootstrap --variant=minbase "$codename" "$pristine.part" "$mirror" >"$work/debootstrap.log" 2>&1; then
    echo "debootstrap of $codename from $mirror failed (the archive not reachable?); see $work/debootstrap.log" >&2
    rm -rf "$pristine.part"
    return 1
  fi
  rm -f "$pristine.part/etc/apt/sources.list"
  cp /etc/apt/sources.list.d/*.sources "$pristine.part/etc/apt/sources.list.d/" 2>/dev/null ||
    cp /etc/apt/sources.list "$pristine.part/etc/apt/"
  mv "$pristine.part" "$pristine"
}

# fresh_root_new PRISTINE ROOT: ROOT becomes a copy of PRISTINE with the
# machine's name resolution and /proc, /sys and /dev mounted.
fresh_root_new() {
  local pristine=$1 root=$2
  fresh_root_remove "$root"
  cp -a "$pristine" "$root"
  cp /etc/resolv.conf "$root/etc/"
  local d
  for d in proc sys dev dev/pts; do mount --bind "/$d" "$root/$d"; done
}

# fresh_root_remove ROOT: unmounts what fresh_root_new (and the caller,
# under ROOT) mounted, and deletes ROOT.
fresh_root_remove() {
  local root=$1 mounted
  [ -d "$root" ] || return 0
  # Deepest first; nothing is deleted while anything is still mounted there
  # (a bound /dev, or a cache folder of the build).
  while read -r mounted; do
    umount "$mounted" 2>/dev/null || true
  done < <(fresh_root_mounts "$root" | sort -r)
  if [ -n "$(fresh_root_mounts "$root")" ]; then
    echo "fresh root: $root still has mounts, left in place:" >&2
    fresh_root_mounts "$root" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

fresh_root_mounts() {
  awk -v root="$(realpath "$1")" 'index($2, root "/") == 1 { print $2 }' /proc/mounts
}
