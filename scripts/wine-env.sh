# Wine prefixes for the Windows build's tests, sourced by the scripts that run
# them (after scripts/lib.sh). A prefix of the project's own: no Mono or Gecko
# installers, Chinese fonts mapped to an installed CJK font, COM ports mapped
# to the simulators'
# pseudo-terminals.

# Wine's programs fail, often silently, when standard input is closed or a
# pipe (as under a CI runner): nothing here reads it, so it is /dev/null.
exec </dev/null

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

# The CJK font that stands in for 宋体 and the dialog fonts (fonts-wqy-microhei).
RS485_WINE_CJK_FONT="WenQuanYi Micro Hei"

# wine_prefix DIR GRAPHICS: makes DIR the Wine prefix, created once.
# GRAPHICS is "null" (no display: offscreen tests) or "x11" (a real display).
# Wine's first run on a fresh machine can fail once for no reason of ours:
# the creation is tried three times, each step's output kept in DIR.log and
# shown, with the free disk space, when a try fails.
wine_prefix() {
  local dir=$1 graphics=$2 try
  export WINEPREFIX=$dir
  [ -f "$dir/.rs485-ready" ] && return 0
  for try in 1 2 3; do
    echo "Creating the Wine prefix $dir (try $try of 3)"
    wine_prefix_create "$dir" "$graphics" && return 0
    echo "Creating the Wine prefix failed; what Wine said:" >&2
    tail -n 40 "$dir.log" >&2 || true
    df -h "$(dirname "$dir")" >&2 || true
    wineserver -k >/dev/null 2>&1 || true
    sleep 2
  done
  return 1
}

# wine_prefix_create DIR GRAPHICS: one try of wine_prefix; fails at the first
# step that fails, naming it in DIR.log.
wine_prefix_create() {
  local dir=$1 graphics=$2 font log=$1.log
  wine_step() {
    echo "+ $*" >>"$log"
    "$@" >>"$log" 2>&1 </dev/null || { echo "failed (exit $?): $*" >>"$log"; return 1; }
  }
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  : >"$log"
  (unset DISPLAY; wine_step timeout 300 wineboot -i) || return 1
  wine_step wineserver -w || return 1
  # Without these, Wine shows empty boxes for Chinese: it has no 宋体.
  for font in "宋体" "新宋体" SimSun NSimSun "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft YaHei" "微软雅黑"; do
    wine_step wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v "$font" /d "$RS485_WINE_CJK_FONT" /f || return 1
    wine_step wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "$RS485_WINE_CJK_FONT" /f || return 1
  done
  wine_step wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f || return 1
  wine_step wineserver -w || return 1
  touch "$dir/.rs485-ready"
}

# wine_map_ports COMn=/dev/pts/N ...: Wine's COM ports are these devices and
# no others, for one server that stays up until "wineserver -k". Wine reads the
# mapping when its server starts, and gives the machine's own /dev/ttyS* the
# first free numbers then: their links are dropped once it has made them.
wine_map_ports() {
  local pair link keep
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  # Earlier runs' links point at terminals that are someone else's now.
  rm -f "$WINEPREFIX"/dosdevices/com[0-9]*
  wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
  for pair in "$@"; do
    wine reg add 'HKLM\Software\Wine\Ports' /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null
  done
  wineserver -k
  wineserver -w
  # One server for the whole run: without it every program would start Wine's
  # server and services anew (seconds each instead of a tenth).
  wineserver -p >/dev/null 2>&1  # it dumps its objects to stderr when killed
  # Start Wine's background services now, with their output going nowhere: a
  # service started by the first test would hold the test's output pipe open
  # and CTest would wait for it until its time-out. Once a program has run to
  # its end here, the server and the services are up.
  local try
  for try in 1 2 3; do
    timeout 120 wine cmd /c exit >/dev/null 2>&1 </dev/null && break
    echo "Wine's first program failed (try $try of 3)" >&2
  done
  for link in "$WINEPREFIX"/dosdevices/com[0-9]*; do
    [ -L "$link" ] || continue
    keep=0
    for pair in "$@"; do
      [ "$(basename "$link")" = "$(echo "${pair%%=*}" | tr 'A-Z' 'a-z')" ] && keep=1
    done
    [ "$keep" = 1 ] || rm -f "$link"
  done
}

# A folder as the Windows side sees it (drive Z: is /).
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

# wine_fonts DIR: a folder holding the CJK fonts, for Qt's offscreen platform,
# which reads font files from QT_QPA_FONTDIR instead of asking Windows.
wine_fonts() {
  local dir=$1 f
  mkdir -p "$dir"
  for f in /usr/share/fonts/truetype/wqy/*.tt[cf] /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf; do
    [ -f "$f" ] && ln -sf "$f" "$dir/"
  done
  export WINEQT_QPA_FONTDIR
  WINEQT_QPA_FONTDIR=$(windows_path "$dir")
}

# wine_test_faces DIR: a folder of the other faces the window names for 宋体
# that Debian has (fonts-noto-cjk, fonts-droid-fallback), which the looks test
# adds to its own fonts (RS485_TEST_FACES_DIR), so that it checks each of them
# as it does natively; the other tests keep the fonts of wine_fonts.
wine_test_faces() {
  local dir=$1 f
  mkdir -p "$dir"
  for f in /usr/share/fonts/opentype/noto/Noto*CJK-*.ttc /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf; do
    [ -f "$f" ] && ln -sf "$f" "$dir/"
  done
  export RS485_TEST_FACES_DIR
  RS485_TEST_FACES_DIR=$(windows_path "$dir")
}

# wine_session NAME: a scratch folder ($work) and a list of background
# processes ($pids) that end, with Wine's server, when the script exits
# (rs485_session of scripts/lib.sh, which the script sources).
rs485_session_hook() { wineserver -k 2>/dev/null || true; }
wine_session() { rs485_session "$1"; }

# wine_xvfb: a virtual X display of the session's own, as $DISPLAY.
wine_xvfb() { rs485_xvfb; }
