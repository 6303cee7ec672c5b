#!/usr/bin/env bash
# The man page renders without warnings, names every failure text the
# program prints (as src/app/console_text.h holds them), shows the README's
# usage lines as its EXAMPLES and points to other tools in SEE ALSO.
#   man_page_test.sh SOURCE_DIR
set -euo pipefail
root=$1
page=$root/packaging/quorvel.1
fail() { echo "$*"; exit 1; }

warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)

mapfile -t failures < <(sed -n 's/.*string_view k[A-Za-z]* = "\(Unable [^"]*\|Not enough [^"]*\)";/\1/p' \
                          "$root/src/app/console_text.h")
[ ${#failures[@]} -ge 6 ] || fail "found only ${#failures[@]} failure texts in console_text.h"
for message in "${failures[@]}"; do
  grep -qxF -- "       $message" <<<"$text" || fail "the man page does not explain \"$message\""
done

section() { sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" <<<"$text"; }
examples=$(section EXAMPLES)
# The README's usage block: each command without its comment.
mapfile -t uses < <(sed -n '/^## Use$/,/^## /p' "$root/README.md" | sed -n '/^```$/,/^```$/p' |
                      grep '^quorvel\|^printf' | sed 's/ *#.*//')
[ ${#uses[@]} -eq 3 ] || fail "expected three usage lines in the README, found ${#uses[@]}"
for use in "${uses[@]}"; do
  grep -qF -- "$use" <<<"$examples" || fail "EXAMPLES lacks: $use"
done
section 'SEE ALSO' | grep -q 'age(1), gpg(1)' || fail "SEE ALSO does not name age(1) and gpg(1)"
