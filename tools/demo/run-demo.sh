#!/usr/bin/env bash
# The main job: drives the built library through the host stand-in in a fresh
# sandbox (HOME and NAXNATIVE_ROOT below a temporary folder) and prints the
# replies, the messages and the log lines it wrote.
set -euo pipefail
BUILD_DIR=${1:?usage: run-demo.sh BUILD_DIR}
DEMO_DIR=$(cd "$(dirname "$0")" && pwd)

SANDBOX=$(mktemp -d /tmp/naxdemo.XXXXXX)
trap 'rm -rf "$SANDBOX"' EXIT
mkdir -p "$SANDBOX/home" "$SANDBOX/root"
export HOME="$SANDBOX/home" NAXNATIVE_ROOT="$SANDBOX/root"

echo "== sandbox: HOME=$HOME NAXNATIVE_ROOT=$NAXNATIVE_ROOT"
"$BUILD_DIR/tools/naxhost" --library "$BUILD_DIR/libNAXNative.so" \
  --applet-id NAXNative --applet-version 1.0 --applet-dir "$NAXNATIVE_ROOT/Applet" \
  "$DEMO_DIR/foundation.naxscript"

# A whole install session against a sample media built here: Media_db.db and
# setup.xml in the media folder, pdb.db of the machine below NAXNATIVE_ROOT
# with one payload installed.
MEDIA="$SANDBOX/media/Studio Suite 2.0"
echo "== building the sample media"
"$BUILD_DIR/tools/make-sample-media" "$MEDIA"
sed "s|@MEDIA@|$MEDIA|g" "$DEMO_DIR/session.naxscript" >"$SANDBOX/session.naxscript"
echo "== install session"
"$BUILD_DIR/tools/naxhost" --library "$BUILD_DIR/libNAXNative.so" \
  --applet-id NAXNative --applet-version 1.0 --applet-dir "$NAXNATIVE_ROOT/Applet" \
  "$SANDBOX/session.naxscript"

echo "== log file $HOME/Library/Logs/Kesto.log:"
cat "$HOME/Library/Logs/Kesto.log"
