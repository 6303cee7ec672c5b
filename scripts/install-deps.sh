#!/usr/bin/env bash
# Installs the Debian packages that a task needs, when any is missing.
#   install-deps.sh build   what building the program needs
#   install-deps.sh test    what building and running every test needs
#   install-deps.sh bench   what the benchmarks need
#   install-deps.sh deb|zip|msi  what building that package needs
set -euo pipefail

build_packages=(cmake ninja-build g++ python3)
test_packages=("${build_packages[@]}" libgtest-dev libssl-dev libbenchmark-dev util-linux tmux
               valgrind clang clang-tidy clang-format libclang-rt-14-dev
               googletest g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev
               desktop-file-utils man-db time gdb
               lintian msitools wixl)

bench_packages=("${build_packages[@]}" libbenchmark-dev python3 openssl time age)

deb_packages=("${build_packages[@]}" dpkg-dev)
zip_packages=("${build_packages[@]}" g++-mingw-w64-x86-64-posix)
msi_packages=("${zip_packages[@]}" wixl)

case "${1:-}" in
  build) wanted=("${build_packages[@]}") ;;
  deb) wanted=("${deb_packages[@]}") ;;
  zip) wanted=("${zip_packages[@]}") ;;
  msi) wanted=("${msi_packages[@]}") ;;
  bench) wanted=("${bench_packages[@]}") ;;
  test) wanted=("${test_packages[@]}") ;;
  *) echo "usage: $0 build|test|bench|deb|zip|msi" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
echo "Installing: ${missing[*]}"
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
