#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Fast when all is there.
# Prints one line per step, what it installs and why; the package tools' own output goes to
# install-deps.log in the build folder and is shown only when a step fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# What each group of packages is for; the groups' order is the order of the lines printed.
groups=(
  "cross compiler and build tools (the product is a 32-bit Windows exe)|cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686 dpkg-dev file"
  "Wine with its 32-bit part (every test runs the real binaries under it)|wine wine32:i386 wine64 libwine:i386 fonts-wine"
  "test libraries and runner (GoogleTest, nlohmann-json, pytest)|googletest nlohmann-json3-dev python3 python3-pytest"
  "virtual screen, fonts and picture tools (the demo's pictures of the boxes)|xvfb xauth fonts-wqy-microhei imagemagick locales"
)
need=()
missing_lines=()
for group in "${groups[@]}"; do
  why=${group%%|*}
  missing=()
  for p in ${group#*|}; do have "$p" || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    need+=("${missing[@]}")
    missing_lines+=("install-deps: ${missing[*]}: $why")
  fi
done

# The demo pictures its boxes in the user's language: a Chinese locale.
user_locale_ok=0
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' && user_locale_ok=1

src_dir="${TINYXML2_SRC_ROOT:-/usr/local/src/tinyxml2}"
tinyxml_ok=0
ls "$src_dir"/tinyxml2-*/tinyxml2.cpp >/dev/null 2>&1 && tinyxml_ok=1

if [ ${#need[@]} -eq 0 ] && [ $tinyxml_ok -eq 1 ] && [ $user_locale_ok -eq 1 ]; then
  exit 0
fi

mkdir -p "$build"
log="$build/install-deps.log"
: >"$log"

# step "what and why" command...: one line, the command's output into the log; on failure
# the log's end and the exit.
step() {
  local what=$1
  shift
  echo "install-deps: $what"
  echo "== $what" >>"$log"
  if ! "$@" >>"$log" 2>&1; then
    echo "install-deps: failed: $what; the end of $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "the i386 architecture (Wine's 32-bit part and the 32-bit product)" \
    $SUDO dpkg --add-architecture i386
fi

# A deb-src entry for the tinyxml2 source package: the machine's own entries
# for Debian's main archive, copied with their type changed, so whatever
# mirror the machine uses serves the sources too.
add_source_entries() {
  local src_entries list_entries
  src_entries=$(
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      # deb822 stanzas of type deb whose URI is a Debian archive (".../debian").
      awk 'BEGIN { RS = ""; ORS = "\n\n" }
           /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ && /(^|\n)URIs:[^\n]*\/debian\/?[ \t]*(\n|$)/ {
             sub(/Types:[ \t]*deb[ \t]*\n/, "Types: deb-src\n"); print }' "$f"
    done)
  list_entries=$(grep -hsE '^deb[[:space:]]+(\[[^]]*\][[:space:]]+)?[^[:space:]]+/debian/?[[:space:]]' \
                   /etc/apt/sources.list /etc/apt/sources.list.d/*.list | sed -E 's/^deb/deb-src/' || true)
  if [ -n "$src_entries" ]; then
    printf '%s\n' "$src_entries" | $SUDO tee /etc/apt/sources.list.d/kivo-deb-src.sources
  fi
  if [ -n "$list_entries" ]; then
    printf '%s\n' "$list_entries" | $SUDO tee /etc/apt/sources.list.d/kivo-deb-src.list
  fi
  if [ -z "$src_entries" ] && [ -z "$list_entries" ]; then
    echo "no Debian archive entry to derive a deb-src entry from"
    return 1
  fi
}
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  step "source entries of the Debian archive (tinyxml2 is built from its source package)" \
    add_source_entries
fi

step "package lists" $SUDO apt-get update
for line in "${missing_lines[@]}"; do echo "$line"; done
if [ ${#need[@]} -gt 0 ]; then
  step "installing the ${#need[@]} packages above" \
    $SUDO apt-get install -y --no-install-recommends "${need[@]}"
fi

if [ $tinyxml_ok -eq 0 ]; then
  fetch_tinyxml2() {
    $SUDO mkdir -p "$src_dir" &&
      (cd "$src_dir" && $SUDO apt-get source --download-only tinyxml2 &&
         $SUDO tar xf tinyxml2_*.orig.tar.*) &&
      ls "$src_dir"/tinyxml2-*/tinyxml2.cpp
  }
  step "tinyxml2's source into $src_dir (built by our CMake with the cross compiler)" fetch_tinyxml2
fi

if [ $user_locale_ok -eq 0 ]; then
  # Debian's locale-gen builds what /etc/locale.gen lists: add the line there
  # (a later locale-gen keeps it), then build.
  make_locale() {
    if ! grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
      $SUDO sed -i 's/^# *zh_CN\.UTF-8 UTF-8$/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
      grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen
    fi
    $SUDO locale-gen
  }
  step "the zh_CN.UTF-8 locale (the demo's boxes in the user's language)" make_locale
fi
