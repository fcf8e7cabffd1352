#!/bin/sh
# The demo's folder chooser (NAXNATIVE_FOLDER_CHOOSER): answers at once as a
# user would who makes and picks a folder below the machine root. The start
# folder, when the library gives one, is $1.
set -eu
FOLDER="${NAXNATIVE_ROOT:?}/Applications/Studio Suite 2.0"
mkdir -p "$FOLDER"
printf '%s\n' "$FOLDER"
