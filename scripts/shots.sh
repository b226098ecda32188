#!/usr/bin/env bash
# Plays the fresh-player session offscreen and refreshes the README's pictures
# (docs/images/) from its screenshots. Needs a release build (scripts/test.sh or play.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} TOYCUBE_USER_DATA="$out/data" \
  ./build/release/toycube --screenshot "$out/last.png" --frames 1 \
  --scenario scenarios/play_through.json --shots "$out" --report "$out/report.json"
mkdir -p docs/images
for shot in first home game backgrounds; do cp "$out/$shot.png" "docs/images/$shot.png"; done
echo "docs/images: first, home, game, backgrounds"
