#!/usr/bin/env bash
# A 32-bit Windows to run the win32 build on, on machines that execute no
# 32-bit code: Debian 12 i386 with 32-bit Wine, all from Debian's packages,
# booted under qemu-system-i386 (full-system emulation, one CPU).
#
#   scripts/win32-guest.sh prepare
#       builds the guest once and prints its folder (reused while this script
#       is unchanged; see below);
#   scripts/win32-guest.sh run XCHG_DIR OUT_DIR [TIMEOUT_SECONDS]
#       prepares the guest when needed, then boots it with XCHG_DIR as its
#       exchange disk (mounted at /xchg), runs /xchg/job.sh there with /bin/sh
#       (dash) and copies the guest's /xchg/out back to OUT_DIR. The job's
#       output goes to stdout; the guest's root disk is not changed.
#
# What the guest holds: the packages wine32, busybox-static, linux-image-686,
# libc-bin, dash and coreutils with their dependencies, unpacked by mmdebstrap
# (variant extract: no package is configured, no i386 code runs on the host),
# the merged-/usr links, a root account, and a Wine prefix at /opt/wineprefix
# made in a first boot. The kernel finds its disk through a small initramfs
# (static busybox and the virtio and ext4 modules).
#
# The guest lives in ${FCC_GUEST_CACHE:-~/.cache/fingerprint-card-check} in a
# folder named after the SHA-256 of the functions that build it (prepare,
# module_order, make_disk): what it holds is what they write, so a changed
# recipe builds a new guest (older ones are removed). Debian's packages are taken from the mirror of the machine's apt
# sources as they are on the day of the build; the versions are listed in
# the guest's folder (packages.txt).
set -euo pipefail
cache=${FCC_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fingerprint-card-check}
fail() { echo "win32-guest: $*" >&2; exit 1; }

# The mirror the machine's own apt sources name (deb822 or one-line form).
mirror() {
  local uri
  uri=$(grep -hoE '^(URIs:|deb) +[a-z]+://[^ ]+' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null |
        grep -v security | head -n 1 | awk '{print $2}') || true
  echo "${uri:-http://deb.debian.org/debian}"
}

# The modules a module needs, read from its .modinfo, then the module itself:
# the order in which the initramfs loads them.
module_order() { # MODDIR NAME...
  local dir=$1; shift
  local -A seen=()
  visit() {
    local name=${1//-/_} file dep
    [ -n "${seen[$name]:-}" ] && return
    seen[$name]=1
    file=$(find "$dir/kernel" -name "$name.ko" -o -name "${name//_/-}.ko" | head -n 1)
    [ -n "$file" ] || return 0  # built into the kernel
    for dep in $(strings -a "$file" | sed -n 's/^depends=//p' | tr ',' ' '); do visit "$dep"; done
    echo "$file"
  }
  local m
  for m in "$@"; do visit "$m"; done
}

# Runs the guest: KERNEL INITRD ROOT_DRIVE XCHG_IMAGE TIMEOUT, where ROOT_DRIVE
# is the root image's file name with qemu's drive options after it.
boot() {
  local kernel=$1 initrd=$2 root=$3 xchg=$4 limit=$5
  timeout --foreground -k 10 "$limit" qemu-system-i386 -machine pc -accel tcg -cpu coreduo -smp 1 -m 3072 \
    -display none -monitor none -serial stdio -no-reboot -nic none \
    -kernel "$kernel" -initrd "$initrd" \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 mitigations=off tsc=reliable" \
    -drive "file=$root,format=raw,if=virtio,cache=unsafe" \
    -drive "file=$xchg,format=raw,if=virtio,cache=unsafe" </dev/null
}

# A disk holding a folder's files (ext4, no mounting needed).
make_disk() { # DIR IMAGE SIZE
  rm -f "$2"
  mke2fs -q -t ext4 -F -L "$(basename "$2" .img)" -d "$1" -E root_owner=0:0 "$2" "$3"
}

prepare() {
  [ -f "$guest/ready" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    # The unpacked tree keeps its owners: built as root, used by anyone.
    command -v sudo >/dev/null || fail "building the guest needs root or sudo"
    sudo env FCC_GUEST_CACHE="$cache" "$(realpath "$0")" prepare >&2
    return 0
  fi
  # One build at a time (test.sh starts one early, in the background).
  mkdir -p "$cache"
  exec 9>"$cache/lock"
  flock 9
  [ -f "$guest/ready" ] && return 0
  command -v mmdebstrap >/dev/null && command -v qemu-system-i386 >/dev/null ||
    fail "needs mmdebstrap and qemu-system-i386 (scripts/install-deps.sh installs them)"
  local started=$SECONDS work=$cache/building-$key
  rm -rf "$cache"/building-* && mkdir -p "$work"
  # 1. The root tree: the packages unpacked, nothing configured.
  mmdebstrap --arch=i386 --variant=extract --skip=check/qemu --skip=cleanup/apt \
    --setup-hook='for d in bin sbin lib; do mkdir -p "$1/usr/$d"; ln -s usr/$d "$1/$d"; done' \
    --include=wine32,busybox-static,linux-image-686,libc-bin,dash,coreutils \
    bookworm "$work/root" "$(mirror)" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 20 "$work/mmdebstrap.log" >&2; fail "mmdebstrap failed"; }
  local root=$work/root kver
  # Wine's one configuration step: its builtin zlib1.dll is the MinGW zlib
  # with Wine's builtin mark in the DOS stub (what libwine's postinst does).
  local arch dll
  for arch in i686:i386 x86_64:x86_64; do
    dll=$root/usr/${arch%%:*}-w64-mingw32/lib/zlib1.dll
    [ -f "$dll" ] || fail "no $dll in the guest tree"
    { head -c 64 "$dll"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$dll"; } \
      >"$root/usr/lib/i386-linux-gnu/wine/${arch##*:}-windows/zlib1.dll"
  done
  kver=$(ls "$root/usr/lib/modules")
  [ -f "$root/boot/vmlinuz-$kver" ] || fail "no kernel in the guest tree"
  # What it holds: the downloaded packages' names, versions and architectures.
  find "$root/var/cache/apt/archives" -name '*.deb' -printf '%f\n' | sed 's|\.deb$||' | sort >"$work/packages.txt"
  [ -s "$work/packages.txt" ] || fail "mmdebstrap left no packages to list"

  # 2. The initramfs: busybox, the disk and file system modules, an init
  #    that mounts the root disk and hands over to /fcc-init.
  local ramfs=$work/initramfs
  mkdir -p "$ramfs/bin" "$ramfs/m" "$ramfs/proc" "$ramfs/sys" "$ramfs/dev" "$ramfs/newroot"
  cp "$root/usr/bin/busybox" "$ramfs/bin/busybox"
  local n=0 file
  while read -r file; do
    n=$((n + 1)); cp "$file" "$ramfs/m/$(printf %02d $n)-$(basename "$file")"
  done < <(module_order "$root/usr/lib/modules/$kver" virtio_pci virtio_blk ext4 crc32c_generic)
  cat >"$ramfs/init" <<'EOF'
#!/bin/busybox sh
/bin/busybox mount -t proc proc /proc
/bin/busybox mount -t devtmpfs devtmpfs /dev
for m in /m/*.ko; do /bin/busybox insmod "$m" 2>/dev/null; done
n=0
while [ ! -b /dev/vda ] && [ $n -lt 100 ]; do /bin/busybox sleep 0.1; n=$((n + 1)); done
/bin/busybox mount -t ext4 /dev/vda /newroot || { echo "init: no root disk"; /bin/busybox poweroff -f; }
/bin/busybox mount --move /dev /newroot/dev
/bin/busybox umount /proc
exec /bin/busybox switch_root /newroot /fcc-init
EOF
  chmod +x "$ramfs/init"
  (cd "$ramfs" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initrd.img"
  cp "$root/boot/vmlinuz-$kver" "$work/vmlinuz"
  chmod 644 "$work/vmlinuz" "$work/initrd.img"

  # 3. What the root disk needs beyond the unpacked packages: an account,
  #    the dynamic loader's cache (made in the first boot), an init.
  rm -rf "$root/usr/lib/modules" "$root/boot" "$root/var/cache/apt/archives"/*.deb \
    "$root/usr/share/doc" "$root/usr/share/man" "$root/usr/share/locale"
  printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\n' >"$root/etc/group"
  mkdir -p "$root/root" "$root/proc" "$root/sys" "$root/tmp" "$root/run" "$root/xchg" "$root/opt"
  cat >"$root/fcc-init" <<'EOF'
#!/bin/sh
# The guest's init: mounts what Wine needs, runs the exchange disk's job,
# powers off. Its output goes to the serial console.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root LANG=C.UTF-8
mount() { busybox mount "$@"; }
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/shm /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run
mount -t ext4 /dev/vdb /xchg
mkdir -p /xchg/out
if [ -f /xchg/job.sh ]; then
  cd /xchg && /bin/sh /xchg/job.sh
  echo "job exit: $?" >/xchg/out/job-exit
fi
cd /
sync
busybox umount /xchg
mount -o remount,ro /
echo o >/proc/sysrq-trigger
sleep 30
EOF
  chmod +x "$root/fcc-init"
  make_disk "$root" "$work/root.img" 3G
  rm -rf "$root" "$ramfs"

  # 4. First boot: the loader's cache and the Wine prefix, kept in the image.
  mkdir -p "$work/first"
  cat >"$work/first/job.sh" <<'EOF'
set -e
ldconfig
export WINEPREFIX=/opt/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
t0=$(date +%s)
/usr/lib/wine/wine cmd.exe /c exit 0
/usr/lib/wine/wineserver -w
echo "prefix made in $(( $(date +%s) - t0 )) s"
touch /xchg/out/prefix-ok
EOF
  make_disk "$work/first" "$work/first.img" 64M
  boot "$work/vmlinuz" "$work/initrd.img" "$work/root.img" "$work/first.img" 1200 ||
    fail "the first boot failed"
  debugfs -R "rdump /out $work" "$work/first.img" >/dev/null 2>&1 || true
  [ -f "$work/out/prefix-ok" ] || fail "the first boot made no Wine prefix"
  rm -rf "$work/first" "$work/first.img" "$work/out"

  rm -rf "$cache"/win32-guest-*
  echo "built in $((SECONDS - started)) s" >"$work/ready"
  chmod 644 "$work/root.img"
  mv "$work" "$guest"
}

# The guest's name: the recipe's code as bash reads it (comments do not count).
key=$(declare -f prepare module_order make_disk | sha256sum | cut -c1-16)
guest=$cache/win32-guest-$key

run() { # XCHG_DIR OUT_DIR [TIMEOUT]
  local xchg_dir=$1 out_dir=$2 limit=${3:-1800}
  [ -f "$xchg_dir/job.sh" ] || fail "$xchg_dir/job.sh missing"
  prepare
  local image
  image=$(mktemp -d)/xchg.img
  make_disk "$xchg_dir" "$image" "$(( $(du -sm "$xchg_dir" | cut -f1) * 2 + 512 ))M"
  # snapshot=on: the root disk's changes go to a temporary file, so every
  # run starts from the prepared guest.
  boot "$guest/vmlinuz" "$guest/initrd.img" "$guest/root.img,snapshot=on" "$image" "$limit" || true
  rm -rf "$out_dir" && mkdir -p "$out_dir"
  local tmp
  tmp=$(mktemp -d)
  debugfs -R "rdump /out $tmp" "$image" >/dev/null 2>&1 || true
  [ -d "$tmp/out" ] && cp -r "$tmp/out/." "$out_dir/"
  rm -rf "$tmp" "$(dirname "$image")"
  [ -f "$out_dir/job-exit" ] || fail "the guest ended without finishing its job"
}

case ${1:-} in
  prepare) prepare; echo "$guest" ;;
  run) shift; [ $# -ge 2 ] || fail "usage: win32-guest.sh run XCHG_DIR OUT_DIR [TIMEOUT]"; run "$@" ;;
  *) fail "usage: win32-guest.sh prepare | run XCHG_DIR OUT_DIR [TIMEOUT]" ;;
esac
