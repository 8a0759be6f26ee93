#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine. Fast when all is there.
set -euo pipefail

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

pkgs=(cmake ninja-build g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
      wine wine32:i386 wine64 libwine:i386 xvfb xauth fonts-wqy-microhei
      googletest nlohmann-json3-dev dpkg-dev python3 python3-pytest file
      imagemagick fonts-wine locales)
for p in "${pkgs[@]}"; do have "$p" || need+=("$p"); done

# The demo pictures its boxes in the user's language: a Chinese locale.
user_locale_ok=0
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' && user_locale_ok=1

src_dir="${TINYXML2_SRC_ROOT:-/usr/local/src/tinyxml2}"
tinyxml_ok=0
ls "$src_dir"/tinyxml2-*/tinyxml2.cpp >/dev/null 2>&1 && tinyxml_ok=1

if [ ${#need[@]} -eq 0 ] && [ $tinyxml_ok -eq 1 ] && [ $user_locale_ok -eq 1 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

# A deb-src entry for the tinyxml2 source package: the machine's own entries
# for Debian's main archive, copied with their type changed, so whatever
# mirror the machine uses serves the sources too.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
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
    printf '%s\n' "$src_entries" | $SUDO tee /etc/apt/sources.list.d/kivo-deb-src.sources >/dev/null
  fi
  if [ -n "$list_entries" ]; then
    printf '%s\n' "$list_entries" | $SUDO tee /etc/apt/sources.list.d/kivo-deb-src.list >/dev/null
  fi
  if [ -z "$src_entries" ] && [ -z "$list_entries" ]; then
    echo "install-deps: no Debian archive entry to derive a deb-src entry from" >&2
  fi
fi

$SUDO apt-get update -qq
if [ ${#need[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

if [ $tinyxml_ok -eq 0 ]; then
  $SUDO mkdir -p "$src_dir"
  (cd "$src_dir" && $SUDO apt-get source -qq --download-only tinyxml2 &&
     $SUDO tar xf tinyxml2_*.orig.tar.* )
  ls "$src_dir"/tinyxml2-*/tinyxml2.cpp >/dev/null
fi

if [ $user_locale_ok -eq 0 ]; then
  # Debian's locale-gen builds what /etc/locale.gen lists: add the line there
  # (a later locale-gen keeps it), then build.
  if ! grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *zh_CN\.UTF-8 UTF-8$/zh_CN.UTF-8 UTF-8/' /etc/locale.gen
    grep -qx 'zh_CN.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
