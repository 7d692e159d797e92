#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a test on Qt's Wayland platform, under a headless weston of its own, of SCREEN_SIZE
# (default 1280x1024).
#   wayland.sh TEST [ARGUMENTS...]
set -euo pipefail
command -v weston >/dev/null || { echo "SKIP: weston is missing" >&2; exit 77; }
# shellcheck source=tools/display.sh
source "$(dirname "$0")/../../tools/display.sh"
trap stop_displays EXIT
start_weston --size "${SCREEN_SIZE:-1280x1024}"
# Qt's Wayland platform plugin leaves protocol objects of libwayland-client at exit and is
# unloaded before LeakSanitizer looks, so no suppression can name it; the same test runs with
# the leak check on the offscreen platform.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
QT_QPA_PLATFORM=wayland "$@"
