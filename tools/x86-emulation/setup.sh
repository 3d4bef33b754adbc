#!/usr/bin/env bash
# setup.sh [CHROOT]: makes this machine run 32-bit Windows programs under Wine (run as root).
#
# The kernel here cannot run 32-bit x86 code, and Debian 12's Wine needs 32-bit Linux binaries
# for 32-bit Windows programs. So 32-bit Linux code runs under qemu's user-mode emulation
# (qemu-i386, registered with binfmt_misc), and Debian's 32-bit Wine lives in a Debian 12
# chroot of its own, leaving the machine's own 64-bit Wine as it is. Each step is done only when
# its result is missing, so the next run reuses the chroot. Every step that could wait on the
# network or on emulated code is bounded in time; a failing step names itself and ends the script.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
chroot_dir=${1:-${MARVESSA_X86_CHROOT:-/var/lib/marvessa-x86/chroot}}
mirror=${MARVESSA_X86_MIRROR:-http://deb.debian.org/debian}
# What the Windows tests and the demo use inside the chroot (ctest from cmake, xdotool, import,
# dciodvfy, dcmdump, chattr), besides Wine itself.
packages=(wine wine64 wine32:i386 libwine:i386 xvfb xauth xdotool imagemagick dcmtk dicom3tools
          e2fsprogs cmake procps)

step=
fail() { echo "x86 set-up failed: $step${1:+ ($1)}" >&2; exit 1; }
trap 'fail "exit code $?"' ERR
say() { step=$1; printf '== x86 set-up: %s\n' "$1" >&2; }

[ "$(id -u)" -eq 0 ] || { step="checking rights"; fail "must run as root"; }
for tool in qemu-i386-static debootstrap unshare clang; do
    command -v "$tool" >/dev/null || { step="checking tools"; fail "$tool is missing"; }
done

# 1. qemu-i386 for 32-bit ELF files. F opens the interpreter now, so it works inside the
#    chroot too; P keeps argv[0] as the program gave it.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    say "mounting binfmt_misc"
    mount -t binfmt_misc binfmt_misc "$binfmt"
fi
entry=$binfmt/marvessa-qemu-i386
if [ -e "$entry" ] && ! grep -qx 'enabled' "$entry"; then echo -1 >"$entry"; fi
if [ ! -e "$entry" ]; then
    say "registering qemu-i386 for 32-bit x86 programs"
    printf '%s' ':marvessa-qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:FP' >"$binfmt/register"
fi

# 2. The Debian 12 base system. Made beside its final place and moved there only when complete,
#    so a run broken off half way starts it again instead of using half a system.
if [ ! -f "$chroot_dir/.marvessa-base" ]; then
    say "making the Debian 12 chroot in $chroot_dir (about 3 minutes)"
    rm -rf "$chroot_dir.partial"
    mkdir -p "$(dirname "$chroot_dir")"
    timeout 1200 debootstrap --variant=minbase bookworm "$chroot_dir.partial" "$mirror" >"$chroot_dir.debootstrap.log" 2>&1 ||
        fail "see $chroot_dir.debootstrap.log"
    touch "$chroot_dir.partial/.marvessa-base"
    rm -rf "$chroot_dir"
    mv "$chroot_dir.partial" "$chroot_dir"
fi

# 3. 32-bit Wine and the tools, installed again whenever the list changes.
wanted=$(printf '%s\n' "${packages[@]}")
if [ "$(cat "$chroot_dir/.marvessa-packages" 2>/dev/null || true)" != "$wanted" ]; then
    say "installing 32-bit Wine and the test tools in the chroot (about 4 minutes)"
    timeout 1800 "$here/enter.sh" "$chroot_dir" -- /bin/sh -c '
        set -e
        export DEBIAN_FRONTEND=noninteractive
        dpkg --add-architecture i386
        apt-get update -q
        apt-get install -y -q --no-install-recommends "$@"
        apt-get clean' sh "${packages[@]}" >"$chroot_dir.apt.log" 2>&1 || fail "see $chroot_dir.apt.log"
    printf '%s\n' "$wanted" >"$chroot_dir/.marvessa-packages"
fi

# 4. The preload library, from our source, and its empty 64-bit twin: LD_PRELOAD names
#    /opt/marvessa-x86/$LIB/..., which the loader of each kind of process fills in with its own folder.
lib=$chroot_dir/opt/marvessa-x86/lib
built=$lib/i386-linux-gnu/libmarvessa-fast-reserve.so
if [ ! -f "$built" ] || [ "$here/fast_reserve.c" -nt "$built" ] || [ "$here/empty.c" -nt "$built" ]; then
    say "building the preload library"
    mkdir -p "$lib/i386-linux-gnu" "$lib/x86_64-linux-gnu"
    clang --target=i386-linux-gnu -O2 -fPIC -shared -nostdlib -ffreestanding -fvisibility=hidden \
        -o "$lib/x86_64-linux-gnu/.tmp32.so" "$here/fast_reserve.c"
    clang -O2 -fPIC -shared -nostdlib -o "$lib/x86_64-linux-gnu/libmarvessa-fast-reserve.so" "$here/empty.c"
    mv "$lib/x86_64-linux-gnu/.tmp32.so" "$built"
fi

# 5. A 32-bit program must now start in well under a minute; without the library or the
#    emulation it would take minutes or fail, and everything after would only time out.
say "checking that a 32-bit program runs"
timeout 120 "$here/enter.sh" "$chroot_dir" --preload -- /bin/sh -c 'exec /usr/lib/wine/wine --version' >/dev/null ||
    fail "32-bit Wine did not start within 2 minutes"
step=
echo "== x86 set-up: ready ($chroot_dir)" >&2
