#!/usr/bin/env bash
# The deployment part of the main job: the library's deployment listener
# started through the library, the engine stand-in started by hand with the
# engine's command line, and every message the host receives printed as the
# host stand-in prints it. One run is paused and resumed, a second one is
# aborted; then the log lines the runs wrote.
#
# Run inside run-demo.sh's sandbox (HOME and NAXNATIVE_ROOT already set), or
# on its own, when it makes a sandbox of its own.
set -euo pipefail
BUILD_DIR=${1:?usage: deploy-demo.sh BUILD_DIR}

if [[ -z "${NAXNATIVE_ROOT:-}" ]]; then
  SANDBOX=$(mktemp -d /tmp/naxdeploydemo.XXXXXX)
  trap 'rm -rf "$SANDBOX"' EXIT
  mkdir -p "$SANDBOX/home" "$SANDBOX/root"
  export HOME="$SANDBOX/home" NAXNATIVE_ROOT="$SANDBOX/root"
  echo "== sandbox: HOME=$HOME NAXNATIVE_ROOT=$NAXNATIVE_ROOT"
fi

# The engine lives where the launch command will look for it.
APPLET_DIR="$NAXNATIVE_ROOT/Applet"
ENGINE="$APPLET_DIR/Setup.app/Contents/MacOS/Setup"
mkdir -p "$(dirname "$ENGINE")"
cp "$BUILD_DIR/tools/deploy-engine" "$ENGINE"

LOG="$HOME/Library/Logs/Kesto.log"
LOG_LINES_BEFORE=0
[[ -f "$LOG" ]] && LOG_LINES_BEFORE=$(wc -l < "$LOG")

echo "== deployment 1: two payloads, paused after the disk prompt and resumed"
"$BUILD_DIR/tools/deploy-demo" --engine "$ENGINE" --applet-dir "$APPLET_DIR" \
  --pause-after 3 --pause-ms 300 -- --installLanguage=en_US --step-ms=100

echo "== deployment 2: aborted after the first two messages"
"$BUILD_DIR/tools/deploy-demo" --engine "$ENGINE" --applet-dir "$APPLET_DIR" \
  --abort-after 2 -- --step-ms=200

echo "== log lines of the deployments ($LOG):"
tail -n +"$((LOG_LINES_BEFORE + 1))" "$LOG"
