#!/bin/sh
# An emulator that runs the program it is given, except that its first tries
# at listing fail as a Wine just set up sometimes does.
#   flaky-emulator.sh MODE STATE_DIR PROGRAM ARGS...
# MODE: silent-once (the first listing exits 1 with no output), hang-once (the
# first listing hangs), always (every listing fails), never (none fails).
mode=$1 state=$2
shift 2
case " $* " in
  *" --gtest_list_tests "*)
    tries=$(($(cat "$state/listings" 2>/dev/null || echo 0) + 1))
    echo "$tries" >"$state/listings"
    case "$mode:$tries" in
      silent-once:1 | always:*) exit 1 ;;
      hang-once:1) exec sleep 600 ;;
    esac
    ;;
esac
exec "$@"
