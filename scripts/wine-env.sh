# Wine prefixes for the Windows build's tests, sourced by the scripts that run
# them (after scripts/lib.sh). A prefix of the project's own: no Mono or Gecko
# installers, Chinese fonts mapped to an installed CJK font, COM ports mapped
# to the simulators'
# pseudo-terminals.

export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

# The CJK font that stands in for 宋体 and the dialog fonts (fonts-wqy-microhei).
RS485_WINE_CJK_FONT="WenQuanYi Micro Hei"

# wine_prefix DIR GRAPHICS: makes DIR the Wine prefix, created once.
# GRAPHICS is "null" (no display: offscreen tests) or "x11" (a real display).
wine_prefix() {
  local dir=$1 graphics=$2
  export WINEPREFIX=$dir
  if [ ! -f "$dir/.rs485-ready" ]; then
    echo "Creating the Wine prefix $dir"
    rm -rf "$dir"
    (unset DISPLAY; timeout 300 wineboot -i >/dev/null 2>&1) || { echo "wineboot failed" >&2; return 1; }
    wineserver -w
    # Without these, Wine shows empty boxes for Chinese: it has no 宋体.
    local font
    for font in "宋体" "新宋体" SimSun NSimSun "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft YaHei" "微软雅黑"; do
      wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "$font" /d "$RS485_WINE_CJK_FONT" /f >/dev/null 2>&1
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "$RS485_WINE_CJK_FONT" /f >/dev/null 2>&1
    done
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d "$graphics" /f >/dev/null 2>&1
    wineserver -w
    touch "$dir/.rs485-ready"
  fi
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
