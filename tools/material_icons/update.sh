#!/usr/bin/env bash
# Copies the Material Icons font and its name -> code point table from Debian's
# fonts-material-design-icons-iconfont (installed by scripts/setup) into the application's
# resources, so that every build, a Windows one included, carries the same glyphs.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
share=/usr/share/fonts-material-design-icons-iconfont
ttf=/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
[ -f "$ttf" ] && [ -f "$share/scss/_variables.scss" ] || {
  echo "fonts-material-design-icons-iconfont is missing: run bash scripts/setup" >&2
  exit 1
}
out="$root/app/resources/fonts"
cp "$ttf" "$out/MaterialIcons-Regular.ttf"
# One "name hex" pair a line, in the scss map's order.
sed -n 's/^[[:space:]]*"\([a-z0-9_]*\)":[[:space:]]*\([0-9a-f]*\),\{0,1\}[[:space:]]*$/\1 \2/p' \
  "$share/scss/_variables.scss" >"$out/MaterialIcons-Regular.codepoints"
echo "$(wc -l <"$out/MaterialIcons-Regular.codepoints") icons copied to $out"
