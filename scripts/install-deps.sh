#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then the Deno
# runtime the desktop program carries (scripts/install-deno.sh). Idempotent
# and non-interactive: it only calls apt when something is missing, and then
# refreshes the package lists once.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

packages=(
  build-essential cmake ninja-build pkg-config clang-format python3
  clang-19 libclang-rt-19-dev
  libsqlite3-dev sqlite3
  libcurl4-openssl-dev
  libcpp-httplib-dev
  nlohmann-json3-dev
  libyaml-cpp-dev
  libexpat1-dev
  libarchive-dev
  libssl-dev
  libprotobuf-dev protobuf-compiler
  libre2-dev
  libutf8proc-dev
  libfmt-dev
  libcli11-dev
  libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev libx11-dev libxtst-dev
  zip unzip
  desktop-file-utils
  yt-dlp ffmpeg
  nodejs npm
  chromium xvfb xauth x11-utils
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

# Node and npm may come from outside Debian on a developer machine.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]} > 0)); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

"$here/install-deno.sh"
