#!/usr/bin/env bash
# run_under_wine.sh TEST_EXE [ARG...]: how ctest starts a Windows test executable (the
# CROSSCOMPILING_EMULATOR of marvessa_win_test in CMakeLists.txt), under Wine.
# Now and then Wine's start of a new process gives up before any of the program runs: the test
# then "fails" at once with no output at all. Every test executable makes the file named by
# MARVESSA_TEST_STARTED as soon as it runs (started_marker.cpp); when that file is missing after
# Wine returns, the test never ran and is started once more, which is said on stderr and added to
# the file named by MARVESSA_WINE_RESTARTS (./dev prints those after the suite). A test that ran
# is never started again, whatever its result; a test that Wine could not start twice fails.
set -u
exe=$1
name=$(basename "$exe")
for arg in "$@"; do
    case $arg in --gtest_filter=*) name=${arg#--gtest_filter=} ;; --gtest_list_tests) name+=" (listing its tests)" ;; esac
done

work=$(mktemp -d "${TMPDIR:-/tmp}/marvessa-started.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
marker=$work/started
export MARVESSA_TEST_STARTED="Z:${marker//\//\\}"

status=0
for attempt in 1 2; do
    status=0
    wine "$@" || status=$?
    [ -e "$marker" ] && exit "$status"
    if [ "$attempt" -eq 1 ]; then
        line="wine did not start $name (Wine's status $status); starting it once more"
        echo "$line" >&2
        [ -n "${MARVESSA_WINE_RESTARTS:-}" ] && echo "$line" >>"$MARVESSA_WINE_RESTARTS"
    fi
done
echo "wine did not start $name the second time either (Wine's status $status)" >&2
[ "$status" -ne 0 ] && exit "$status"
exit 1
