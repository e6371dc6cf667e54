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
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 \
    "${missing[@]}"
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

# pool MAX NAME COMMAND... : runs COMMAND in the background once fewer than MAX commands
# of the pool run; pool_wait waits for those still running. The NAMEs of the commands
# that failed are in POOL_FAILED.
declare -A POOL=()
POOL_FAILED=()
pool() {
  local max=$1 name=$2 done_pid
  shift 2
  while [ ${#POOL[@]} -ge "$max" ]; do
    wait -n -p done_pid "${!POOL[@]}" || POOL_FAILED+=("${POOL[$done_pid]}")
    unset "POOL[$done_pid]"
  done
  "$@" &
  POOL[$!]=$name
}
pool_wait() {
  local pid
  for pid in "${!POOL[@]}"; do
    wait "$pid" || POOL_FAILED+=("${POOL[$pid]}")
    unset "POOL[$pid]"
  done
}

# wine_start BUILD : Wine quietly, with no display and no add-on installers, in a prefix
# of our own under BUILD. One Wine server serves every run of a program (starting one for
# every run, with Wine's services, takes seconds) until the script exits; a script run by
# one that started the server for the same prefix (test.sh) uses that one. The first
# program started also starts Wine's services, which keep its output open: start them
# with none.
wine_start() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  local prefix="$1/wineprefix"
  if [ "${SWFPULL_WINESERVER:-}" != "$prefix" ]; then
    export WINEPREFIX=$prefix
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "== Creating the Wine prefix"
      wineboot --init </dev/null >/dev/null 2>&1 || true
    fi
    # The server wineboot started (or a run before) stops by itself a moment after its
    # last program, and no other can start while it is there: wait for it.
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  # Persistent, with Wine's services, until the script that started it exits (or, should
  # that script be killed, 5 minutes after its last program). Status 2: one already serves
  # the prefix, the calling script's.
  if wineserver -p300 </dev/null >/dev/null 2>&1; then
    at_exit 'wineserver --kill >/dev/null 2>&1'
    export SWFPULL_WINESERVER=$prefix
  fi
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
}

# build DIR CMAKE-ARGS... : configures and builds the project in DIR.
build() {
  local dir=$1 generator=()
  shift
  # ninja for a new folder (it starts the next job sooner than make, and finds nothing to
  # do at once); a folder keeps the generator it was made with.
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S "$ROOT" -B "$dir" "${generator[@]}" "$@"
  cmake --build "$dir" -j "$JOBS"
}
