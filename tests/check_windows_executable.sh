#!/usr/bin/env bash
# The Windows executable stands alone and carries its resources: it imports
# only DLLs that every Windows has, and holds an icon, a manifest that runs
# it as the invoking user, and a version that names the licence.
#   check_windows_executable.sh OBJDUMP quorvel.exe LICENSE
set -euo pipefail
objdump=$1 exe=$2 licence=$3
headers=$("$objdump" -p "$exe")

imports=$(grep 'DLL Name:' <<<"$headers" | awk '{print tolower($3)}' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll|msvcrt.dll|shell32.dll|advapi32.dll|user32.dll|ntdll.dll) ;;
    *) echo "imports $dll, which Windows does not ship"; exit 1 ;;
  esac
done

resources=$(sed -n '/The .rsrc Resource Directory section/,$p' <<<"$headers" | grep -o 'Entry: ID: 0x0000[0-9a-f]*')
for type in 000003 00000e 000010 000018; do  # icon, icon group, version, manifest
  grep -q "0x$type" <<<"$resources" || { echo "no resource of type 0x$type"; exit 1; }
done

text=$(strings "$exe")
grep -q 'level="asInvoker"' <<<"$text" || { echo "manifest without asInvoker"; exit 1; }
grep -q '<longPathAware' <<<"$text" || { echo "manifest without longPathAware"; exit 1; }
# The version resource's strings are UTF-16: each name is followed by its value.
copyright=$(strings -el "$exe" | grep -A1 -x LegalCopyright | tail -n +2)
holder=$(grep -m1 '^Copyright' "$licence")
case "$copyright" in
  "$holder. MIT License.") ;;
  *) echo "LegalCopyright is '$copyright', not the licence's '$holder', MIT"; exit 1 ;;
esac
echo "imports: $(echo $imports); resources: icon, manifest (asInvoker, long paths)," \
  "version ($copyright)"
