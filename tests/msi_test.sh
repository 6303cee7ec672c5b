#!/usr/bin/env bash
# Builds the Windows installer and checks it: its tables first (per user, no
# elevation, shortcuts, icon, publisher, version, the entry in Apps), then
# under wine in a fresh private prefix: install, the files, shortcuts,
# context-menu verb and .qvl file type, the installed program at work,
# uninstall leaving nothing behind, and an installer of a higher version
# upgrading an installed one in place.
#   msi_test.sh BUILD_DIR VERSION GENERATOR TOOLCHAIN_FILE
set -euo pipefail
build=$(cd "$1" && pwd)
version=$2 generator=$3 toolchain=$4
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*"; exit 1; }

cmake --build "$build" --target msi >/dev/null
msi=$build/packages/quorvel-$version-windows-x86_64.msi
# A folder of our own for the checks and the wine prefix, removed afterwards.
work=$(mktemp -d "$build/msi-test.XXXXXX")
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

# The tables, as Windows Installer reads them (binary columns are written
# out as files in the current folder).
rows() { (cd "$work" && msiinfo export "$msi" "$1") | tail -n +4 | tr -d '\r'; }
property() { rows Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
while read -r name expected; do
  [ "$(property "$name")" = "$expected" ] || fail "property $name is '$(property "$name")', not '$expected'"
done <<EOF
ALLUSERS
MSIINSTALLPERUSER
ARPPRODUCTICON quorvel.ico
ARPNOMODIFY 1
ARPCOMMENTS Not strong encryption: it hides a file from a casual look. For secrets use age or gpg.
Manufacturer The quorvel developers
ProductVersion $version
EOF
# With ALLUSERS unset Windows installs per user; word count bit 8 says that
# no elevation is needed, so there is no administrator prompt.
word_count=$(msiinfo suminfo "$msi" | sed -n 's/^Source: \([0-9]*\).*/\1/p')
(( word_count & 8 )) || fail "the summary asks for elevated rights (word count $word_count)"
[ "$(rows Icon | cut -f1)" = quorvel.ico ] || fail "no icon quorvel.ico"
shortcuts=$(rows Shortcut | awk -F'\t' '{ print $1, $2, $3, $5, "args=" $6, $9, $12 }' | sort)
[ "$shortcuts" = "ReadMe ProgramMenuFolder quorvel - read me [INSTALLDIR]README.txt args=  INSTALLDIR
SendTo SendToFolder quorvel [INSTALLDIR]quorvel.exe args= quorvel.ico INSTALLDIR
StartMenu ProgramMenuFolder quorvel [INSTALLDIR]quorvel.exe args= quorvel.ico INSTALLDIR" ] ||
  fail "unexpected shortcuts: $shortcuts"
# The program is a versioned file, with the version and language of its own
# resource, and so without the hash that unversioned files carry.
packed_exe=$build/packaging/msi-files/quorvel.exe
[ "$(rows File | awk -F'\t' '$1 == "quorvel.exe" { print $5, $6 }')" = "$version.0 1033" ] ||
  fail "the File table gives quorvel.exe no version $version.0: $(rows File | grep quorvel.exe)"
! rows MsiFileHash | cut -f1 | grep -qx quorvel.exe || fail "quorvel.exe has a file hash"
company=$(strings -el "$packed_exe" | grep -A1 -x CompanyName | tail -n +2)
[ "$company" = "$(property Manufacturer)" ] || fail "the exe's CompanyName is '$company'"
# Every folder lies in the user's own profile; every registry value is in
# HKEY_CURRENT_USER (root 1).
roots=$(rows Directory | awk -F'\t' '$2 == "TARGETDIR" { print $1 }' | sort | xargs)
[ "$roots" = "LocalAppDataFolder ProgramMenuFolder SendToFolder" ] || fail "folders outside the profile: $roots"
[ "$(rows Registry | cut -f2 | sort -u)" = 1 ] || fail "registry values outside HKEY_CURRENT_USER"

# A second installer, one patch version higher, from a build of its own.
IFS=. read -r major minor patch <<<"$version"
next=$major.$minor.$((patch + 1))
upgrade_build=$build/msi-upgrade
cmake -S "$here/.." -B "$upgrade_build" -G "$generator" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_VERSION="$next" >/dev/null
cmake --build "$upgrade_build" --target msi >/dev/null
next_msi=$upgrade_build/packages/quorvel-$next-windows-x86_64.msi

# A fresh prefix. No desktop entries outside it (winemenubuilder), no Mono
# or Gecko downloads.
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
wineboot -i </dev/null >/dev/null 2>&1

windows_path() { sed -e 's|/|\\|g' -e 's|^|Z:|' <<<"$1"; }
variable() { wine cmd /c echo "%$1%" </dev/null | tr -d '\r'; }
unix_path() { winepath -u "$1" 2>/dev/null; }
local_appdata=$(variable LOCALAPPDATA) appdata=$(variable APPDATA)
install_dir="$local_appdata\\Programs\\quorvel"
exe="$install_dir\\quorvel.exe"
links=("$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\quorvel.lnk"
       "$appdata\\Microsoft\\Windows\\SendTo\\quorvel.lnk")
readme_link="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\quorvel - read me.lnk"
verb='HKCU\Software\Classes\*\shell\quorvel'
extension='HKCU\Software\Classes\.qvl' file_type='HKCU\Software\Classes\quorvel.qvl'
msiexec() { wine msiexec "$1" "$(windows_path "$2")" /qn </dev/null; }
value() { wine reg query "$1" /ve </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
entries() { wine uninstaller --list </dev/null | tr -d '\r' | grep -c '|||quorvel$' || true; }

# What the prefix holds: every path under drive_c, and the user's and the
# machine's software registry.
snapshot() {
  (cd "$WINEPREFIX/drive_c" && find . -mindepth 1 | sort) >"$work/$1.files"
  for key in HKCU 'HKLM\Software'; do
    wine reg export "$key" "$work/export.reg" /y </dev/null >/dev/null
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r'
  done | awk '/^\[/ { wine_own = index($0, "\\Windows NT\\CurrentVersion\\NetworkCards") > 0 }
              !wine_own' >"$work/$1.reg"
}
# Compared with the snapshot before the first install, nothing may be left
# but Windows Installer's own empty cache folders and empty keys of its own
# registry, which Windows keeps as well, and what wine itself adds to a new
# prefix in its own time (compiled device INF files, the network cards it
# finds), whatever the test does.
nothing_left() {
  snapshot after
  user_installer=$(realpath --relative-to="$WINEPREFIX/drive_c" "$(unix_path "$appdata")")/Microsoft/Installer
  left=$(comm -13 "$work/before.files" "$work/after.files" |
         grep -v -x -e ./windows/Installer -e "./$user_installer" |
         grep -v -E '^\./windows/inf/[^/]+\.pnf$' || true)
  [ -z "$left" ] || fail "left behind: $left"
  gone=$(comm -23 "$work/before.files" "$work/after.files")
  [ -z "$gone" ] || fail "removed what was there before: $gone"
  keys=$(diff "$work/before.reg" "$work/after.reg" | grep '^[<>]' | grep -v -e '^> $' \
         -e '^> \[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer[]\\]' \
         -e '^> \[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer[]\\]' \
         -e '^> \[HKEY_CURRENT_USER\\Software\\Wine\\Temporary System Parameters[]\\]' || true)
  [ -z "$keys" ] || fail "the registry differs: $keys"
  [ "$(entries)" = 0 ] || fail "still listed as installed"
}

snapshot before
msiexec /i "$msi" || fail "the installation failed"
[ "$(cd "$(unix_path "$install_dir")" && ls | xargs)" = "LICENSE.txt README.txt quorvel.exe" ] ||
  fail "installed: $(ls "$(unix_path "$install_dir")")"
cmp "$(unix_path "$exe")" "$packed_exe"
cmp "$(unix_path "$install_dir\\LICENSE.txt")" <(sed 's/$/\r/' "$here/../LICENSE")
cmp "$(unix_path "$install_dir\\README.txt")" "$build/packaging/README.txt"
# The read-me says first of all, right under its title, what the format is not.
first=$(tr -d '\r' <"$(unix_path "$install_dir\\README.txt")" | awk 'NR > 3 && NF { print; exit }')
[ "$first" = "This is not strong encryption: it hides a file from a casual look. Whoever" ] ||
  fail "the read-me begins with '$first'"
# A shortcut (.lnk) holds its target's path in ANSI, and a flags word at
# offset 20 whose bit 0x20 says that arguments follow.
for link in "${links[@]}"; do
  file=$(unix_path "$link")
  [ -f "$file" ] || fail "no shortcut $link"
  strings "$file" | grep -qxF "$exe" || fail "$link does not lead to $exe"
  (( ($(od -An -tu1 -j20 -N1 "$file") & 0x20) == 0 )) || fail "$link gives the program arguments"
done
file=$(unix_path "$readme_link")
[ -f "$file" ] || fail "no shortcut $readme_link"
strings "$file" | grep -qxF "$install_dir\\README.txt" || fail "$readme_link does not lead to the read-me"
[ "$(value "$verb")" = "Encrypt or decrypt with quorvel" ] || fail "no context-menu verb: '$(value "$verb")'"
# A .qvl is of quorvel's type, which shows the program's icon and opens
# with it. (Wine's merged view of the classes leaves out the user's own, so
# the keys are read where the installer writes them.)
[ "$(value "$extension")" = quorvel.qvl ] || fail ".qvl is of type '$(value "$extension")'"
[ "$(value "$file_type")" = "quorvel file" ] || fail "the type is called '$(value "$file_type")'"
[ "$(value "$file_type\\DefaultIcon")" = "$exe,0" ] || fail "the type's icon is '$(value "$file_type\\DefaultIcon")'"
[ "$(value "$file_type\\shell\\open\\command")" = "\"$exe\" \"%1\"" ] ||
  fail "opening a .qvl runs '$(value "$file_type\\shell\\open\\command")'"
[ "$(value "$verb\\command")" = "\"$exe\" \"%1\"" ] || fail "the verb runs '$(value "$verb\\command")'"
[ "$(entries)" = 1 ] || fail "not listed once as installed"

# The installed program: its usage screen and small files there and back.
(cd "$here/e2e" && QUORVEL=$(unix_path "$exe") QUORVEL_WRAPPER=wine PYTHONDONTWRITEBYTECODE=1 \
  python3 -m unittest test_frame.UsageAndOpening test_format.SmallFiles)

msiexec /x "$msi" || fail "the uninstallation failed"
for path in "$install_dir" "${links[@]}" "$readme_link"; do
  [ ! -e "$(unix_path "$path")" ] || fail "uninstall left $path"
done
for key in "$verb" "$extension" "$file_type" 'HKCU\Software\quorvel'; do
  ! wine reg query "$key" </dev/null >/dev/null 2>&1 || fail "uninstall left $key"
done
nothing_left

# The higher version replaces the installed one: one entry, the newer program.
msiexec /i "$msi" || fail "the installation failed"
msiexec /i "$next_msi" || fail "the upgrade to $next failed"
[ "$(entries)" = 1 ] || fail "after the upgrade $(entries) entries are installed"
cmp "$(unix_path "$exe")" "$upgrade_build/packaging/msi-files/quorvel.exe" || fail "the old program stayed"
msiexec /x "$next_msi" || fail "the uninstallation of $next failed"
nothing_left
echo "installed, checked, upgraded $version to $next and uninstalled without a trace"
