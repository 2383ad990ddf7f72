#!/usr/bin/env bash
# Installs the Deno runtime the desktop program carries for yt-dlp: npm's
# `deno` package, from the committed lock file in tools/deno, whose Linux
# binary comes in @deno/linux-x64-glibc. Package scripts are not run; the
# binary is used as the package ships it.
#
# Never fails the caller: where Deno cannot be installed (no npm, no
# registry, another platform) the build carries a stand-in instead and
# yt-dlp is handed no script runtime.
set -uo pipefail

deno_dir="$(cd "$(dirname "$0")/../tools/deno" && pwd)"
binary="$deno_dir/node_modules/@deno/linux-x64-glibc/deno"

if [[ -x "$binary" && ! "$deno_dir/package-lock.json" -nt "$deno_dir/node_modules" ]]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install-deno: npm is missing; the build carries a stand-in for Deno" >&2
  exit 0
fi
echo "install-deno: npm ci in $deno_dir"
if ! (cd "$deno_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error); then
  echo "install-deno: npm could not install Deno; the build carries a stand-in for it" >&2
  exit 0
fi
if [[ ! -x "$binary" ]]; then
  echo "install-deno: no $binary for this platform; the build carries a stand-in for Deno" >&2
fi
exit 0
