# Shared by the scripts: stop on the first failure and install missing Debian packages.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What runs system-wide commands (apt-get): nothing for root, sudo for anyone else.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# need PACKAGE... : installs the packages that are not installed yet.
APT_UPDATED=${APT_UPDATED:-}
need() {
  local missing=()
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ -z "$APT_UPDATED" ]; then
    $SUDO apt-get update -q
    APT_UPDATED=1
    export APT_UPDATED
  fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# at_exit COMMAND : runs COMMAND when the script exits, however it exits; commands run
# last registered first, and a failing one does not stop the others.
AT_EXIT=()
run_at_exit() {
  local i
  for ((i = ${#AT_EXIT[@]} - 1; i >= 0; i--)); do
    eval "${AT_EXIT[i]}" || true
  done
}
at_exit() {
  AT_EXIT+=("$1")
  trap run_at_exit EXIT
}

# wine_start BUILD : Wine quietly, with no display and no add-on installers, in a prefix
# of our own under BUILD. One Wine server serves the whole script (starting it for every
# run of a program is slow) and is stopped at exit. The first program started also starts
# Wine's services, which keep its output open: start them with none.
wine_start() {
  export WINEDEBUG=-all
  export WINEPREFIX="$1/wineprefix"
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "== Creating the Wine prefix"
    wineboot --init </dev/null >/dev/null 2>&1 || true
  fi
  # (It fails harmlessly when one already serves this prefix.)
  wineserver --persistent=120 </dev/null >/dev/null 2>&1 || true
  at_exit 'wineserver --kill >/dev/null 2>&1'
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# build DIR CMAKE-ARGS... : configures and builds the project in DIR.
build() {
  local dir=$1
  shift
  cmake -S "$ROOT" -B "$dir" "$@"
  cmake --build "$dir" -j "$JOBS"
}
