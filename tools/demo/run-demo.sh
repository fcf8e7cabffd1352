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
# The host stand-in exits 3 when a reply was an <error>: the scripts ask for
# some on purpose.
host() { "$BUILD_DIR/tools/naxhost" "$@" || [ $? -eq 3 ]; }

echo "== sandbox: HOME=$HOME NAXNATIVE_ROOT=$NAXNATIVE_ROOT"
host --library "$BUILD_DIR/libNAXNative.so" \
  --applet-id NAXNative --applet-version 1.0 --applet-dir "$NAXNATIVE_ROOT/Applet" \
  "$DEMO_DIR/foundation.naxscript"

# A whole install session against a sample media built here: Media_db.db and
# setup.xml in the media folder, pdb.db of the machine below NAXNATIVE_ROOT
# with one payload installed. It ends with deployments of the media's
# payloads by the deployment-engine stand-in, installed where the library
# looks for the engine below the applet folder.
MEDIA="$SANDBOX/media/Studio Suite 2.0"
echo "== building the sample media"
"$BUILD_DIR/tools/make-sample-media" "$MEDIA"
sed -e "s|@MEDIA@|$MEDIA|g" -e "s|@SANDBOX@|$SANDBOX|g" "$DEMO_DIR/session.naxscript" \
  >"$SANDBOX/session.naxscript"
APPLET_DIR="$SANDBOX/applet"
ENGINE="$APPLET_DIR/Setup.app/Contents/MacOS/Setup"
mkdir -p "$(dirname "$ENGINE")"
cp "$BUILD_DIR/tools/deploy-engine" "$ENGINE"
# The stand-in notes what it was given and what it heard (its own option,
# from the environment, so that its command line is the library's alone).
export NAX_DEPLOY_ENGINE_RECORD="$SANDBOX/engine-1.record"
# The folder chooser answers at once with a folder below the machine root.
export NAXNATIVE_FOLDER_CHOOSER="$DEMO_DIR/choose-folder.sh"
echo "== install session and deployment (engine: $ENGINE)"
host --library "$BUILD_DIR/libNAXNative.so" \
  --applet-id NAXNative --applet-version 1.0 --applet-dir "$APPLET_DIR" \
  "$SANDBOX/session.naxscript"
unset NAX_DEPLOY_ENGINE_RECORD

for run in 1 2; do
  echo "== what the engine stand-in of deployment $run was given and heard:"
  cat "$SANDBOX/engine-$run.record"
done

echo "== log file $HOME/Library/Logs/Kesto.log:"
cat "$HOME/Library/Logs/Kesto.log"
