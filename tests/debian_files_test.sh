#!/usr/bin/env bash
# The checked-in Debian files agree with their sources: debian/changelog is
# what scripts/debian_changelog.py makes of CHANGELOG.md, and the licence in
# debian/copyright is the text of LICENSE.
#   debian_files_test.sh SOURCE_DIR VERSION
set -euo pipefail
root=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

maintainer=$(sed -n 's/^Maintainer: //p' "$root/debian/control")
python3 "$root/scripts/debian_changelog.py" "$root/CHANGELOG.md" "$version" "$maintainer" \
  "$work/changelog"
diff -u "$work/changelog" "$root/debian/changelog" ||
  { echo "debian/changelog differs from CHANGELOG.md: remake it with scripts/debian_changelog.py"; exit 1; }

# The stand-alone licence paragraph: " ." lines are empty lines, every other
# line is indented by one space.
awk 'previous == "" && $0 == "License: MIT" { keep = 1; next } keep { print } { previous = $0 }' \
  "$root/debian/copyright" | sed -e 's/^ \.$//' -e 's/^ //' > "$work/licence"
sed '1,/^Copyright/d' "$root/LICENSE" | sed '1{/^$/d}' > "$work/expected"
diff -u "$work/expected" "$work/licence" || { echo "debian/copyright's licence differs from LICENSE"; exit 1; }
holder=$(sed -n 's/^Copyright (c) //p' "$root/LICENSE")
grep -qx "Copyright: $holder" "$root/debian/copyright" || { echo "debian/copyright names another holder"; exit 1; }
