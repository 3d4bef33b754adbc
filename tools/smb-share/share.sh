#!/usr/bin/env bash
# A real SMB share on loopback for the tests: a Samba server (smbd) with the share "xray", reached
# through the FUSE SMB client smbnetfs (the kernel has no cifs module), with fault_fs.py on top of
# each client mount so the tests can switch faults on and off while the program files.
#
#   tools/smb-share/share.sh start STATE_DIR [MOUNTS]   start the server and MOUNTS client mounts (default 1)
#   tools/smb-share/share.sh stop STATE_DIR             stop all of it, by the pids start wrote down
#   tools/smb-share/share.sh map STATE_DIR WINEPREFIX [N]  \\nas\xray of that prefix is mount N (default 1)
#
# Everything lives under STATE_DIR:
#   server/           smb.conf and every folder smbd keeps state in; server/xray is the share's folder
#   client-N/         smbnetfs' home (its .smb/ configuration) and its mount point client-N/smb
#   mount-N/nas/xray  the fault layer's mount point: what \\nas\xray\ is in a mapped Wine prefix
#   mount-N/faults    the faults to inject (see fault_fs.py); mount-N/faults.log what was injected
#   names.lock        taken by every mount to check a name and take it
#   pids              "name pid" of each process started, for stop
#   env               the variables the tests read (MARVESSA_SHARE_...), as shell assignments
# smbd listens on 127.0.0.1 only, on a free port chosen at start (several build trees may run a
# share at once); it runs as root and maps the share's user onto root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own Python, which has python3-fusepy (a python3 first on PATH may not).
python=/usr/bin/python3
server_name=nas
share_name=xray
user=root
password=marvessa-share

die() { echo "smb-share: $*" >&2; exit 1; }

free_port() {
    "$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
    local deadline=$((SECONDS + $1)); shift
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.2
    done
}

port_open() { "$python" -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$1"; }

remember() { echo "$1 $2" >>"$state/pids"; }

write_server_config() {  # write_server_config PORT
    local s=$state/server
    mkdir -p "$s"/{private,lock,state,cache,pid,ncalrpc,log} "$s/$share_name"
    cat >"$s/smb.conf" <<EOF
[global]
    server role = standalone server
    interfaces = lo
    bind interfaces only = yes
    disable netbios = yes
    smb ports = $1
    server min protocol = SMB2_10
    private dir = $s/private
    lock directory = $s/lock
    state directory = $s/state
    cache directory = $s/cache
    pid directory = $s/pid
    ncalrpc dir = $s/ncalrpc
    log file = $s/log/smbd.log
    max log size = 1000
    passdb backend = tdbsam:$s/private/passdb.tdb
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
[$share_name]
    path = $s/$share_name
    read only = no
    force user = root
EOF
}

write_client_config() {  # write_client_config DIR
    mkdir -p "$1/.smb" "$1/smb"
    cat >"$1/.smb/smb.conf" <<EOF
[global]
    client min protocol = SMB2_10
    name resolve order = host
    disable netbios = yes
EOF
    # smbnetfs deadlocks on "neg_cache" in its configuration: its negative cache is cut short by
    # an option at the mount instead.
    cat >"$1/.smb/smbnetfs.conf" <<EOF
smb_query_browsers "false"
auth "$user" "$password"
EOF
    chmod 700 "$1/.smb"; chmod 600 "$1/.smb/"*
}

cmd_start() {
    local mounts=${1:-1}
    [ -e /dev/fuse ] || die "no /dev/fuse"
    for tool in smbd smbpasswd smbnetfs; do command -v "$tool" >/dev/null || die "$tool is not installed"; done
    "$python" -c 'import fusepy' 2>/dev/null || die "python3-fusepy is not installed"
    [ ! -s "$state/pids" ] || cmd_stop  # what an earlier run left
    rm -rf "$state"
    mkdir -p "$state"
    : >"$state/pids"

    local port; port=$(free_port)
    write_server_config "$port"
    printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$state/server/smb.conf" -a -s "$user" >/dev/null
    # In a session of its own (no --no-process-group): smbd ends its whole process group when it stops.
    smbd --foreground -s "$state/server/smb.conf" </dev/null >"$state/server/log/stdout.txt" 2>&1 &
    remember smbd $!
    wait_for 30 port_open "$port" || die "smbd did not listen on 127.0.0.1:$port (see $state/server/log)"

    local n
    for ((n = 1; n <= mounts; n++)); do
        local client=$state/client-$n mount=$state/mount-$n
        write_client_config "$client"
        HOME=$client smbnetfs "$client/smb" -f -o use_libsecret=false,neg_cache_timeout=1 \
            -o attr_timeout=0,entry_timeout=0,negative_timeout=0,big_writes,max_write=131072 </dev/null >"$client/smbnetfs.txt" 2>&1 &
        remember smbnetfs-$n $!
        # The share is reached by host and port: smbnetfs passes "host:port" on to libsmbclient.
        local share_path=$client/smb/127.0.0.1:$port/$share_name
        wait_for 30 test -d "$share_path" || die "smbnetfs did not reach the share (see $client/smbnetfs.txt)"

        mkdir -p "$mount/$server_name/$share_name"
        : >"$mount/faults"
        : >"$mount/faults.log"
        "$python" "$here/fault_fs.py" "$share_path" "$mount/$server_name/$share_name" "$mount/faults" \
            "$state/names.lock" "$mount/faults.log" </dev/null >"$mount/fault_fs.txt" 2>&1 &
        remember fault_fs-$n $!
        wait_for 30 mountpoint -q "$mount/$server_name/$share_name" || die "the fault layer did not mount (see $mount/fault_fs.txt)"
    done

    # A file written through the first mount must reach the server's folder.
    echo probe >"$state/mount-1/$server_name/$share_name/.probe"
    [ "$(cat "$state/server/$share_name/.probe" 2>/dev/null)" = probe ] || die "a file written to the share did not reach the server"
    rm -f "$state/mount-1/$server_name/$share_name/.probe"

    cat >"$state/env" <<EOF
MARVESSA_SHARE_UNC='\\\\$server_name\\$share_name'
MARVESSA_SHARE_SERVER_FOLDER='$state/server/$share_name'
MARVESSA_SHARE_FAULTS='$state/mount-1/faults'
MARVESSA_SHARE_FAULT_LOG='$state/mount-1/faults.log'
EOF
    echo "smb-share: \\\\$server_name\\$share_name served on 127.0.0.1:$port, $mounts mount(s) under $state"
}

stop_pid() {  # stop_pid NAME PID: SIGTERM, then SIGKILL after 10 s
    local pid=$2
    kill -0 "$pid" 2>/dev/null || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait_for 10 bash -c "! kill -0 $pid" || { echo "smb-share: $1 ($pid) did not end, killed" >&2; kill -KILL "$pid" 2>/dev/null || true; }
}

cmd_stop() {
    [ -f "$state/pids" ] || return 0
    # The fault layers first, then the clients, the server last; each mount let go once its
    # process is gone (a process that was killed leaves its mount behind).
    local name pid
    tac "$state/pids" | while read -r name pid; do
        stop_pid "$name" "$pid"
    done
    local point
    for point in "$state"/mount-*/"$server_name"/"$share_name" "$state"/client-*/smb; do
        [ -d "$point" ] || continue
        if mountpoint -q "$point" 2>/dev/null || ! stat "$point" >/dev/null 2>&1; then
            umount -l "$point" 2>/dev/null || fusermount -u -z "$point" 2>/dev/null || true
        fi
    done
    # smbd's per-client processes end with their clients; any left is ours by its configuration.
    local conf=$state/server/smb.conf proc
    for proc in /proc/[0-9]*; do
        if tr "\\0" " " 2>/dev/null <"$proc/cmdline" | grep -qF -- "$conf"; then
            echo "smb-share: ${proc#/proc/} was left running, killed" >&2
            kill -KILL "${proc#/proc/}" 2>/dev/null || true
        fi
    done
    : >"$state/pids"
}

cmd_map() {  # cmd_map WINEPREFIX [N]
    local prefix=$1 n=${2:-1}
    [ -d "$state/mount-$n/$server_name" ] || die "no mount $n under $state"
    mkdir -p "$prefix/dosdevices/unc"
    ln -sfn "$state/mount-$n/$server_name" "$prefix/dosdevices/unc/$server_name"
}

[ $# -ge 2 ] || { sed -n '6,8p' "$0" | sed 's/^# *//' >&2; exit 2; }
command=$1
state=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2
case "$command" in
    start) cmd_start "$@" ;;
    stop) cmd_stop ;;
    map) cmd_map "$@" ;;
    *) die "unknown command $command" ;;
esac
