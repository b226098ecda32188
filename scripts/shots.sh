#!/usr/bin/env bash
# Plays the fresh player's first hour offscreen (both parts of the play-through) and
# refreshes the pictures of the README and of the cube gallery in docs/content.md
# (docs/images/) from its screenshots, at half size when ImageMagick is installed.
# Needs a release build (scripts/test.sh or play.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for part in play_through play_through_days; do
  mkdir -p "$out/$part"
  SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} TOYCUBE_USER_DATA="$out/$part/data" \
    ./build/release/toycube --screenshot "$out/$part/last.png" --frames 1 \
    --scenario "scenarios/$part.json" --shots "$out/$part" --report "$out/$part/report.json" >/dev/null
done

# A picture at 270 x 480 (a quarter of the bytes), or as taken without ImageMagick.
small() {
  if command -v convert >/dev/null && convert "$1" -resize 270x480 -strip "$2" 2>/dev/null; then return; fi
  cp "$1" "$2"
}

mkdir -p docs/images/cubes
for shot in first home game level_up shop; do small "$out/play_through/$shot.png" "docs/images/$shot.png"; done
for shot in play_violet play_speaker; do small "$out/play_through_days/$shot.png" "docs/images/$shot.png"; done
for cube in plain mint sun coral violet mystery speaker steel gears wheels console blossom fidget; do
  small "$out/play_through/cube_$cube.png" "docs/images/cubes/$cube.png"
done
echo "docs/images: first, home, game, level_up, shop, play_violet, play_speaker; cubes/: 13 cubes"
