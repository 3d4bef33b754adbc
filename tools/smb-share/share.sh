#!/usr/bin/env bash
# A real SMB share on loopback for the tests: a Samba server (smbd) with the share "xray", reached
# through the FUSE SMB client smbnetfs (the kernel has no cifs module), with fault_fs.py on top of
# each client mount so the tests can switch faults on and off while the program files.
#
#   tools/smb-share/share.sh start STATE_DIR [MOUNTS]   start the server and MOUNTS client mounts (default 1)
#   tools/smb-share/share.sh stop STATE_DIR             stop all of it, by the pids start wrote down
#   tools/smb-share/share.sh map STATE_DIR WINEPREFIX [N]  \\nas\xray of that prefix is mount N (default 1)
#
# Run as root. Everything lives under STATE_DIR, which start makes (or takes when it is empty) and
# marks with the file .marvessa-smb-share; start empties only a folder with that marker and refuses
# any other. Its parts:
#   server/           smb.conf and every folder smbd keeps state in; server/xray is the share's folder
#   client-N/         smbnetfs' home (its .smb/ configuration) and its mount point client-N/smb
#   mount-N/nas/xray  the fault layer's mount point: what \\nas\xray\ is in a mapped Wine prefix
#   mount-N/faults    the faults to inject (see fault_fs.py); mount-N/faults.log what was injected
#   names.lock        taken by every mount to check a name and take it
#   password          the share account's password, made at each start (mode 0600, never printed)
#   pids              "name pid start-time" of each process started, for stop
#   env               the variables the tests read (MARVESSA_SHARE_...), as shell assignments
#
# smbd listens on 127.0.0.1 and ::1 only, on a free port chosen at start (several build trees may
# run a share at once). It serves the share as the system account marvessa-share (made here when
# missing: no home, no login shell), never as root. Only root and that account can enter the
# share's folder: files root puts there (the tests do) get read and write for the account through
# the folder's default ACL. The FUSE mounts are root's alone (no allow_other); Wine runs as root.
#
# Each process start makes runs in a session of its own and is written down with its start time
# (field 22 of /proc/PID/stat); stop signals a process only while that pid still has that start
# time and a command line naming STATE_DIR, so a pid reused after a killed run is left alone.
# A guard started with them stops everything once the process that ran start (./dev; or the one
# SMB_SHARE_OWNER names) is gone, killed or not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own Python, which has python3-fusepy (a python3 first on PATH may not).
python=/usr/bin/python3
server_name=nas
share_name=xray
account=marvessa-share
marker=.marvessa-smb-share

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

# --- the processes start makes ---------------------------------------------------------------
start_time() {  # start_time PID: when PID started (clock ticks after boot), empty once it is gone
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    local fields; read -ra fields <<<"${stat##*) }"  # after "(comm)", which may hold spaces
    echo "${fields[19]}"
}

names_state() {  # names_state PID: the command line of PID names STATE_DIR
    local line
    line=$(tr '\0' ' ' 2>/dev/null <"/proc/$1/cmdline") || return 1
    [[ " $line " == *" $state/"* || " $line " == *" $state "* ]]
}

is_ours() {  # is_ours PID START_TIME: PID is still the process start made
    [ -n "$2" ] && [ "$(start_time "$1")" = "$2" ] && names_state "$1"
}

group_running() {  # group_running PGID: a process of that group is still running (not a zombie)
    ps -e -o pgid=,stat= | awk -v group="$1" '$1 == group && $2 !~ /^Z/ { found = 1 } END { exit !found }'
}
group_ended() { ! group_running "$1"; }

launch() {  # launch NAME OUTPUT COMMAND...: COMMAND in the background, written down in pids
    local name=$1 output=$2; shift 2
    (
        # No open file of the caller goes along: neither this folder's lock nor a pipe that
        # someone reads ./dev's output from and would wait on.
        local fd
        for fd in /proc/$BASHPID/fd/*; do
            fd=${fd##*/}
            if ((fd > 2)); then eval "exec $fd>&-" 2>/dev/null || true; fi
        done
        exec "$@"
    ) </dev/null >"$output" 2>&1 &
    local pid=$!
    echo "$name $pid $(start_time "$pid")" >>"$state/pids"
}

stop_process() {  # stop_process NAME PID START_TIME: TERM to its session's group, KILL after 10 s
    local name=$1 pid=$2 start=$3
    if ! is_ours "$pid" "$start"; then
        [ -d "/proc/$pid" ] && echo "smb-share: pid $pid ($name) is another process now, left alone" >&2
        # A group keeps its number while any of its processes lives: the leader's own group, made
        # by start, is ours even once the leader is gone.
        if [ ! -d "/proc/$pid" ] && group_running "$pid"; then
            echo "smb-share: $name ($pid) is gone but left processes behind, killed" >&2
            kill -KILL -- "-$pid" 2>/dev/null || true
        fi
        return 0
    fi
    kill -TERM -- "-$pid" 2>/dev/null || true
    if ! wait_for 10 group_ended "$pid"; then
        echo "smb-share: $name ($pid) did not end, killed" >&2
        kill -KILL -- "-$pid" 2>/dev/null || true
    fi
}

stop_all() {  # every process in pids but the caller, the guard first and the server last
    [ -f "$state/pids" ] || return 0
    local name pid start
    while read -r name pid start; do
        [ "$pid" = "$$" ] || stop_process "$name" "$pid" "${start:-}"
    done < <(grep '^guard ' "$state/pids"; grep -v '^guard ' "$state/pids" | tac)
    # Let go of each mount whose process is gone (a process that was killed leaves it behind).
    local point
    for point in $(mounts_under_state | sort -r); do
        umount -l "$point" 2>/dev/null || fusermount -u -z "$point" 2>/dev/null || true
    done
    : >"$state/pids"
    take_back_passage
}

mounts_under_state() { findmnt -rn -o TARGET | grep -F "$state/" || true; }

# --- the state folder --------------------------------------------------------------------------
take_state_folder() {  # makes or takes STATE_DIR, marks it, and holds its lock (fd $lock) from now on
    mkdir -p "$state_given" || die "cannot make $state_given"
    state=$(cd "$state_given" && pwd -P)
    if [ ! -f "$state/$marker" ]; then
        [ -z "$(ls -A "$state")" ] ||
            die "refusing to use $state: it is not empty and has no $marker, so this script did not make it (give a new or empty folder, or remove it yourself)"
        echo "state folder of tools/smb-share/share.sh: start empties this folder" >"$state/$marker"
    fi
    lock_state
}

lock_state() {  # one start, stop or guard at a time in STATE_DIR
    exec {lock}<"$state/$marker"
    flock "$lock"
}

empty_state_folder() {  # all but the marker, once nothing is mounted under it
    [ -z "$(mounts_under_state)" ] || die "still mounted under $state: $(mounts_under_state | tr '\n' ' ')"
    find "$state" -mindepth 1 -maxdepth 1 ! -name "$marker" -exec rm -rf --one-file-system {} +
}

# --- the share's account and configuration ----------------------------------------------------
ensure_account() {
    if ! id -u "$account" >/dev/null 2>&1; then
        # Another start may make it at the same moment: only its absence afterwards is a failure.
        useradd --system --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
            "$account" 2>/dev/null || true
        id -u "$account" >/dev/null 2>&1 || die "could not make the system account $account (useradd)"
    fi
    [ "$(id -u "$account")" -ne 0 ] || die "the account $account is root"
}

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
    valid users = $account
    create mask = 0660
    directory mask = 0770
EOF
    # The share's folder: the account's, closed to everyone else. What root makes in it (the tests
    # write there directly) inherits read and write for the account from the default ACL. The
    # account only passes through STATE_DIR and server/ on its way.
    chmod 0700 "$state" "$s"
    setfacl -m "u:$account:x" "$state" "$s"
    chown "$account:$account" "$s/$share_name"
    chmod 0770 "$s/$share_name"
    setfacl -d -m "u::rwx,u:$account:rwx,g::rwx,o::---" "$s/$share_name"
}

write_client_config() {  # write_client_config DIR PASSWORD
    mkdir -p "$1/.smb" "$1/smb"
    chmod 700 "$1" "$1/.smb"
    cat >"$1/.smb/smb.conf" <<EOF
[global]
    client min protocol = SMB2_10
    name resolve order = host
    disable netbios = yes
EOF
    # smbnetfs deadlocks on "neg_cache" in its configuration: its negative cache is cut short by
    # an option at the mount instead.
    (umask 077; printf 'smb_query_browsers "false"\nauth "%s" "%s"\n' "$account" "$2" >"$1/.smb/smbnetfs.conf")
    chmod 600 "$1/.smb/"*
}

cmd_start() {
    local mounts=${1:-1}
    [ "$(id -u)" -eq 0 ] || die "run as root (the share is served as the account $account)"
    [ -e /dev/fuse ] || die "no /dev/fuse"
    for tool in smbd smbpasswd smbnetfs setfacl useradd setsid findmnt flock; do
        command -v "$tool" >/dev/null || die "$tool is not installed"
    done
    "$python" -c 'import fusepy' 2>/dev/null || die "python3-fusepy is not installed"
    local owner=${SMB_SHARE_OWNER:-$PPID} owner_start
    owner_start=$(start_time "$owner")
    [ -n "$owner_start" ] || die "no process $owner to tie the share to"

    take_state_folder
    stop_all  # what an earlier run left
    empty_state_folder
    : >"$state/pids"
    launch guard "$state/guard.txt" setsid bash "$here/share.sh" guard "$state" "$owner" "$owner_start"
    ensure_account
    let_account_through

    local port password
    port=$(free_port)
    password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
    (umask 077; printf '%s\n' "$password" >"$state/password")
    write_server_config "$port"
    printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$state/server/smb.conf" -a -s "$account" >/dev/null
    # smbd makes a session of its own (no --no-process-group; setsid would make it fail) and its
    # per-client processes join its group. Every other process is given one by setsid.
    launch smbd "$state/server/log/stdout.txt" smbd --foreground -s "$state/server/smb.conf"
    wait_for 30 port_open "$port" || die "smbd did not listen on 127.0.0.1:$port (see $state/server/log)"

    local n
    for ((n = 1; n <= mounts; n++)); do
        local client=$state/client-$n mount=$state/mount-$n
        write_client_config "$client" "$password"
        HOME=$client launch "smbnetfs-$n" "$client/smbnetfs.txt" setsid smbnetfs "$client/smb" -f \
            -o use_libsecret=false,neg_cache_timeout=1 \
            -o attr_timeout=0.1,entry_timeout=0,negative_timeout=0,big_writes,max_write=131072
        # Names are looked up afresh each time, as in the fault layer (see fault_fs.py); attributes
        # are kept 0.1 s so that the stat after a lookup does not cross the share a second time.
        # The share is reached by host and port: smbnetfs passes "host:port" on to libsmbclient.
        local share_path=$client/smb/127.0.0.1:$port/$share_name
        wait_for 30 test -d "$share_path" || die "smbnetfs did not reach the share (see $client/smbnetfs.txt)"

        mkdir -p "$mount/$server_name/$share_name"
        chmod 700 "$mount"
        : >"$mount/faults"
        : >"$mount/faults.log"
        launch "fault_fs-$n" "$mount/fault_fs.txt" setsid "$python" "$here/fault_fs.py" "$share_path" \
            "$mount/$server_name/$share_name" "$mount/faults" "$state/names.lock" "$mount/faults.log"
        wait_for 30 mountpoint -q "$mount/$server_name/$share_name" || die "the fault layer did not mount (see $mount/fault_fs.txt)"
    done

    # A file written through the first mount must reach the server's folder, as the share's account.
    local probe=$state/server/$share_name/.probe
    echo probe >"$state/mount-1/$server_name/$share_name/.probe"
    [ "$(cat "$probe" 2>/dev/null)" = probe ] || die "a file written to the share did not reach the server"
    [ "$(stat -c %U "$probe")" = "$account" ] || die "the share wrote as $(stat -c %U "$probe"), not as $account"
    rm -f "$state/mount-1/$server_name/$share_name/.probe"

    cat >"$state/env" <<EOF
MARVESSA_SHARE_UNC='\\\\$server_name\\$share_name'
MARVESSA_SHARE_SERVER_FOLDER='$state/server/$share_name'
MARVESSA_SHARE_FAULTS='$state/mount-1/faults'
MARVESSA_SHARE_FAULT_LOG='$state/mount-1/faults.log'
EOF
    echo "smb-share: \\\\$server_name\\$share_name served as $account on 127.0.0.1:$port, $mounts mount(s) under $state"
}

# The account must pass through every folder above STATE_DIR to reach the share's folder (a
# clone in a folder of mktemp -d is closed to everyone else): where it cannot, it is given the
# right to pass (x, never to read), outermost first, and the folders are written down so that
# stop takes the right back.
let_account_through() {
    local dir=$state ancestors=()
    while dir=$(dirname "$dir"); [ "$dir" != / ]; do ancestors=("$dir" "${ancestors[@]}"); done
    : >"$state/granted"
    for dir in "${ancestors[@]}"; do
        runuser -u "$account" -- test -x "$dir" 2>/dev/null && continue
        setfacl -m "u:$account:x" "$dir" && echo "$dir" >>"$state/granted"
    done
}

take_back_passage() {
    [ -f "$state/granted" ] || return 0
    local dir
    while read -r dir; do setfacl -x "u:$account" "$dir" 2>/dev/null || true; done <"$state/granted"
    rm -f "$state/granted"
}

cmd_stop() {
    [ -d "$state_given" ] || return 0
    state=$(cd "$state_given" && pwd -P)
    if [ ! -f "$state/$marker" ]; then
        [ ! -s "$state/pids" ] || die "refusing to stop what $state/pids names: $state has no $marker"
        return 0
    fi
    lock_state
    stop_all
}

cmd_guard() {  # cmd_guard OWNER_PID OWNER_START_TIME: stops the share once its owner is gone
    state=$state_given
    while [ "$(start_time "$1")" = "$2" ]; do sleep 1; done
    lock_state
    # A stop or a later start has taken over: nothing left to do.
    grep -q "^guard $$ " "$state/pids" 2>/dev/null || exit 0
    echo "smb-share: $(date +%T) process $1, which started the share, is gone: stopping it"
    stop_all
}

cmd_map() {  # cmd_map WINEPREFIX [N]
    local prefix=$1 n=${2:-1}
    state=$(cd "$state_given" 2>/dev/null && pwd -P) || die "no state folder $state_given"
    [ -d "$state/mount-$n/$server_name" ] || die "no mount $n under $state"
    mkdir -p "$prefix/dosdevices/unc"
    ln -sfn "$state/mount-$n/$server_name" "$prefix/dosdevices/unc/$server_name"
}

[ $# -ge 2 ] || { sed -n '6,8p' "$0" | sed 's/^# *//' >&2; exit 2; }
command=$1
state_given=$2
state=
shift 2
case "$command" in
    start) cmd_start "$@" ;;
    stop) cmd_stop ;;
    map) cmd_map "$@" ;;
    guard) cmd_guard "$@" ;;
    *) die "unknown command $command" ;;
esac
