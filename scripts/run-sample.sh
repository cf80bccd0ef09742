#!/usr/bin/env bash
# Installs what is missing, builds the sample host application and runs its walk-through
# against the local back-end. Its screens need a display: without one it runs under Xvfb.
# The screenshots of every screen go to build/screenshots/walk-through/ unless the
# arguments name another folder (--screenshots FOLDER); --log LEVEL shows the SDK's log.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$root/build" -j "$(nproc)" --target ztk-sample
sample=("$root/build/bin/ztk-sample" --screenshots "$root/build/screenshots/walk-through" "$@")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" env NO_AT_BRIDGE=1 "${sample[@]}"
fi
exec "${sample[@]}"
