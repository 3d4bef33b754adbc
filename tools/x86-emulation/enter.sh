#!/usr/bin/env bash
# enter.sh CHROOT [--preload] [--bind PATH]... -- COMMAND [ARG...]
# Runs COMMAND inside the x86 emulation chroot, in a mount namespace of its own: /proc, /sys,
# /dev and every PATH given (bound at the same path) are mounted for this command only and
# vanish with it, so nothing is left mounted on the machine whatever happens. --preload gives
# 32-bit processes the library that makes Wine's start fast under emulation (see fast_reserve.c).
set -euo pipefail
chroot_dir=$1; shift
preload=; binds=()
while (($#)); do
    case $1 in
        --preload) preload=1; shift ;;
        --bind) binds+=("$2"); shift 2 ;;
        --) shift; break ;;
        *) echo "enter.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
(($#)) || { echo "enter.sh: no command" >&2; exit 2; }
[ -x "$chroot_dir/bin/sh" ] || { echo "enter.sh: no chroot at $chroot_dir (run tools/x86-emulation/setup.sh)" >&2; exit 1; }

export MARVESSA_X86_CHROOT=$chroot_dir MARVESSA_X86_PRELOAD=$preload
exec unshare --mount --propagation private -- bash -c '
    set -euo pipefail
    c=$MARVESSA_X86_CHROOT
    mount -t proc proc "$c/proc"
    mount --rbind /sys "$c/sys"
    mount --rbind /dev "$c/dev"
    while [ "$1" != -- ]; do mkdir -p "$c$1"; mount --bind "$1" "$c$1"; shift; done
    shift
    cp -f /etc/resolv.conf "$c/etc/resolv.conf" 2>/dev/null || true
    preload=
    [ -n "$MARVESSA_X86_PRELOAD" ] && preload="/opt/marvessa-x86/\$LIB/libmarvessa-fast-reserve.so"
    unset MARVESSA_X86_CHROOT MARVESSA_X86_PRELOAD
    exec chroot "$c" /usr/bin/env PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin LD_PRELOAD="$preload" "$@"
' enter "${binds[@]}" -- "$@"
