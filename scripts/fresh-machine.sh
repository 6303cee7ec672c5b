#!/usr/bin/env bash
# Proves the README's two commands on a new minimal Debian 12: makes one with
# debootstrap (--variant=minbase) in a temporary folder, copies this working
# tree in (without build/), runs `scripts/run.sh FILE` on a file and checks
# the output's bytes against a computation of its own, then runs
# `scripts/test.sh` as CI does (as root, no standard input). Needs root and
# the network; takes about a quarter of an hour.
#   scripts/fresh-machine.sh [MIRROR]
# Everything runs in a private mount namespace, so no mount it makes can
# outlive it; the folder is removed with --one-file-system after unmounting.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
mirror=${1:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "fresh-machine.sh needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
if [ "${QUORVEL_FRESH_NAMESPACE:-}" != private ]; then
  QUORVEL_FRESH_NAMESPACE=private exec unshare --mount -- "$0" "$@"
fi
mount --make-rprivate /
command -v debootstrap >/dev/null || apt-get install -y debootstrap

work=$(mktemp -d /var/tmp/quorvel-fresh-machine.XXXXXX)
system=$work/system
mounted=()
cleanup() {
  local index
  for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
    umount "${mounted[index]}" || umount --lazy "${mounted[index]}" || true
  done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
stage() { echo; echo "=== $* ($(date -u +%T))"; }
started=$SECONDS

stage "debootstrap --variant=minbase bookworm"
debootstrap --variant=minbase bookworm "$system" "$mirror" > "$work/debootstrap.log" 2>&1 ||
  { tail -n 20 "$work/debootstrap.log"; exit 1; }
echo "minimal system made in $((SECONDS - started)) s"
cp /etc/resolv.conf "$system/etc/resolv.conf"
for point in proc sys dev dev/pts; do
  case $point in
    proc) mount -t proc proc "$system/proc" ;;
    sys) mount -t sysfs sysfs "$system/sys" ;;
    *) mount --bind "/$point" "$system/$point" ;;
  esac
  mounted+=("$system/$point")
done

stage "copy the working tree in"
mkdir "$system/root/quorvel"
tar -C "$root" --exclude=./build --exclude=./.git -cf - . | tar -C "$system/root/quorvel" -xf -
# A git checkout comes with its history, so the tests that clone it can.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git clone -q --bare --no-local "$root" "$system/root/quorvel/.git"
  git -C "$system/root/quorvel" config core.bare false
  git -C "$system/root/quorvel" reset -q
fi
in_system() {
  chroot "$system" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin /bin/bash -c "cd /root/quorvel && $1"
}

stage "scripts/run.sh FILE"
in_system "dpkg-query -W -f='\${Package}\n' | sort" > "$work/before-run.txt"
head -c 100000 /dev/urandom > "$system/root/sample.bin"
run_started=$SECONDS
set +e
printf 'fresh machine password\n' | in_system "scripts/run.sh /root/sample.bin" > "$work/run.out"
status=$?
set -e
echo "run.sh took $((SECONDS - run_started)) s and exited with $status"
cat "$work/run.out"
[ "$status" -eq 1 ] || { echo "run.sh exited with $status, not the program's 1"; exit 1; }
grep -q '^Successed\.$' "$work/run.out" || { echo "no success line"; exit 1; }
# The expected bytes, computed here: each byte XOR the character code of the
# password's MD5 digest (32 lowercase hexadecimal digits), in turn.
key=$(printf 'fresh machine password' | md5sum | cut -c1-32)
python3 -c '
import sys
key = sys.argv[1].encode()
data = open(sys.argv[2], "rb").read()
open(sys.argv[3], "wb").write(bytes(b ^ key[i % 32] for i, b in enumerate(data)))
' "$key" "$system/root/sample.bin" "$work/expected.qvl"
cmp "$work/expected.qvl" "$system/root/sample.bin.qvl"
echo "the output has the expected bytes"
in_system "dpkg-query -W -f='\${Package}\n' | sort" > "$work/after-run.txt"
installed=$(comm -13 "$work/before-run.txt" "$work/after-run.txt")
echo "run.sh installed $(wc -l <<<"$installed") packages:" $installed

stage "scripts/test.sh"
test_started=$SECONDS
in_system "scripts/test.sh" < /dev/null
echo "test.sh took $((SECONDS - test_started)) s"

stage "the .deb installed with apt, and the file types the desktop sees"
in_system "scripts/package.sh deb | tail -n 3"
in_system "apt-get install -y ./build/deb/quorvel_*_amd64.deb > /dev/null && { quorvel < /dev/null; [ \$? -eq 1 ]; }"
# What a file manager asks: which type a file is, and what opens that type.
# A real .qvl file, made by the installed program; and a file of no known type.
printf 'a report\n' > "$system/root/report.txt"
in_system "printf 'pw\\n' | quorvel /root/report.txt | grep -x Successed."
head -c 4096 /dev/urandom > "$system/root/unknown.bin"
in_system "gio info -a standard::content-type /root/report.txt.qvl /root/unknown.bin |
             grep -e '^uri' -e content-type
           gio mime application/x-quorvel
           gio mime application/octet-stream"
in_system "apt-get remove -y quorvel > /dev/null && ! command -v quorvel && echo removed"
echo
echo "fresh machine passed in $((SECONDS - started)) s"
