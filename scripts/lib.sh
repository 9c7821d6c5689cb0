# shellcheck shell=bash
# What the scripts share, sourced by them: the Debian packages they need, the
# skip policy, a scratch folder with the background processes that end with
# the script, a virtual X display, and the build folders the presets describe
# (CMakePresets.json, fuzz/CMakePresets.json).

# A script that stops at a failed command (set -e) names it, so that a stop
# is never silent: the command, its exit status and where it was.
if [[ $- == *e* ]]; then
  set -E
  trap 'echo "${BASH_SOURCE[0]:-$0}:$LINENO: stopped: \"$BASH_COMMAND\" failed (exit $?)" >&2' ERR
fi

# rs485_missing PACKAGE...: prints the packages that are not installed.
rs485_missing() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

# rs485_install PACKAGE...: installs those that are missing (apt-get update
# first). Fails, naming them, when some are missing and this is not root or
# the installation fails.
rs485_install() {
  local missing
  mapfile -t missing < <(rs485_missing "$@")
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing ${missing[*]} (installing needs root: sudo bash scripts/install-deps.sh test)" >&2
    return 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
    >/dev/null; then
    echo "could not install ${missing[*]}" >&2
    return 1
  fi
}

# rs485_cannot_run NAME REASON: a pass that cannot run here. Under CI=true
# that is a failure (exit 1, "NAME: FAILED: REASON"); elsewhere it is skipped
# (exit 0, "NAME: SKIPPED: REASON").
rs485_cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "$1: FAILED: $2 (under CI a pass that cannot run fails)" >&2
    exit 1
  fi
  echo "$1: SKIPPED: $2"
  exit 0
}

# rs485_session NAME: a scratch folder ($work) and a list of background
# processes ($pids) that end when the script exits; a function
# rs485_session_hook, when defined, runs before the folder goes (Wine's
# server, for one).
rs485_session() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
  pids=()
  trap rs485_session_end EXIT
  trap 'exit 130' INT TERM
}
rs485_session_end() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if declare -F rs485_session_hook >/dev/null; then rs485_session_hook; fi
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  rm -rf "$work"
}

# rs485_xvfb [WxHxDEPTH]: a virtual X display of the session's own, as
# $DISPLAY (1024x768x24 unless named).
rs485_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768x24}" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
  DISPLAY=":$(cat "$work/display")"
  export DISPLAY
}

# rs485_configure PRESET [cmake arguments]: configures the build folder of a
# configure preset of CMakePresets.json ("fuzz": of fuzz/CMakePresets.json).
# The "windows" preset needs RS485_QT_MINGW, the static Qt's folder.
rs485_configure() {
  local preset=$1
  shift
  if [ "$preset" = fuzz ]; then
    cmake -S fuzz --preset fuzz "$@" >/dev/null
  else
    cmake --preset "$preset" "$@" >/dev/null
  fi
}
