#!/usr/bin/env bash
# Installs the npm packages of the real peers the tests run (tests/peers:
# the tus server, playwright-core to drive Debian's Chromium, and, for the
# upload benchmark, tus-js-client) from the committed lock file, when they
# are not installed yet. playwright-core downloads no browser of its own.
set -euo pipefail

peers="$(cd "$(dirname "$0")/../tests/peers" && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "test-peers: node and npm are needed (scripts/install-deps.sh installs them)" >&2
  exit 1
fi
if [[ ! -d "$peers/node_modules/@tus/server" || ! -d "$peers/node_modules/playwright-core" ||
      "$peers/package-lock.json" -nt "$peers/node_modules" ]]; then
  echo "test-peers: npm ci in $peers"
  (cd "$peers" && npm ci --no-audit --no-fund --loglevel=error)
fi
