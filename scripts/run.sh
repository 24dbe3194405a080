#!/usr/bin/env bash
# The main job: builds the Linux plug-in and shows what a host sees of it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh core
cmake --preset linux >/dev/null
cmake --build --preset linux -j"$(nproc)" --target optifix_plugin optifix_host
build/linux/optifix_host list build/linux/Optifix_64.ftf
