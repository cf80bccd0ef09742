#!/usr/bin/env bash
# Installs what is missing, builds the sample host application and the sandbox back-end in
# build/, configured as scripts/test.sh configures it (scripts/build-config.sh), and runs the
# sample's walk-through against a sandbox of its own (scripts/with-sandbox.sh). Its
# screens need a display: without one it runs under Xvfb. The screenshots of every screen go
# to build/screenshots/walk-through/ unless the arguments name another folder
# (--screenshots FOLDER); --log LEVEL shows the SDK's log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
source "$root/scripts/build-config.sh"
configure_build "$root/build" "${build_tree_options[@]}"
cmake --build "$root/build" -j "$(nproc)" --target ztk-sample ztk-sandbox
run=(bash "$root/scripts/with-sandbox.sh" "$root/build/walk-through" "$root/build/bin/ztk-sandbox"
     "$root/build/bin/ztk-sample" --screenshots "$root/build/screenshots/walk-through" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env NO_AT_BRIDGE=1 "${run[@]}"
fi
exec "${run[@]}"
