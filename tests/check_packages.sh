#!/usr/bin/env bash
# Checks the packages in DIST as a user meets them: check_packages.sh DIST VERSION.
# The .debs (amd64, arm64, armhf): their files, their control fields, lintian, and the
# unpacked program run for real (the ARM ones under qemu) with its manual read through man.
# The tarballs (x86_64, aarch64, armv7): their files, and a statically linked binary for the
# machine. The zip: its files, a console .exe that needs only Windows' own DLLs, texts in
# CR LF.
set -euo pipefail
dist=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_packages: $*" >&2
    exit 1
}
expect() { # WHAT WANT GOT
    [ "$2" = "$3" ] || fail "$1: want [$2], got [$3]"
}

# A .deb for ARCH: its files, its control fields, lintian, and the unpacked program, run with
# RUN... in front (natively: nothing; a cross-built one under qemu with the cross compiler's
# libraries), converts for real; its manual reads through man. `file` must find an ELF of BITS
# for MACHINE.
check_deb() { # ARCH BITS MACHINE DEPENDS RUN...
    local arch=$1 bits=$2 machine=$3 depends=$4
    shift 4
    local deb=$dist/batchwav_${version}_$arch.deb
    local want_files='./usr/bin/batchwav
./usr/share/doc/batchwav/changelog.gz
./usr/share/doc/batchwav/copyright
./usr/share/lintian/overrides/batchwav
./usr/share/man/man1/batchwav.1.gz'
    expect "files of the $arch .deb" "$want_files" \
        "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
    expect "owners of the $arch .deb's files" "root/root" \
        "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)"

    field() { dpkg-deb -f "$deb" "$1"; }
    expect Package batchwav "$(field Package)"
    expect Version "$version" "$(field Version)"
    expect Architecture "$arch" "$(field Architecture)"
    expect Section sound "$(field Section)"
    expect "Depends of the $arch .deb" "$depends" "$(field Depends)"
    field Description | head -n 1 | grep -q 'WAV' || fail "the synopsis does not say WAV"

    lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian refuses $deb"

    # Unpacked into a scratch root: the program is for its machine, runs and converts, its
    # manual reads.
    local root=$scratch/root-$arch program description
    dpkg-deb -x "$deb" "$root"
    program=$root/usr/bin/batchwav
    description=$(file -b "$program")
    grep -q "^ELF $bits-bit LSB pie executable, $machine[ ,]" <<<"$description" ||
        fail "the $arch .deb's program is no $bits-bit $machine PIE: $description"
    expect "--version of the $arch .deb's program" "batchwav $version" \
        "$("$@" "$program" --version)"
    mkdir "$root/samples" "$root/wav"
    local i=0 name
    while read -r name; do
        head -c $((i * 37)) /dev/urandom >"$root/samples/$name.sap"
        i=$((i + 1))
    done <"$(dirname "$0")/../scripts/sample_names.txt"
    (cd "$root/wav" && "$@" "$program" ../samples/ >../report 2>../errors) ||
        fail "the $arch .deb's program failed on the demo set: $(cat "$root/errors")"
    expect "WAV files written" 140 "$(find "$root/wav" -name '*.wav' | wc -l)"
    expect "lines ending in done." 140 "$(grep -c 'done\.$' "$root/report")"
    expect "standard error of a good run" "" "$(cat "$root/errors")"
    local man_page
    man_page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/batchwav.1.gz" 2>&1)
    grep -q "batchwav $version" <<<"$man_page" || fail "the packaged manual has no version line"
    grep -q '^EXIT STATUS' <<<"$man_page" || fail "the packaged manual does not render"
    checked+=("$deb")
}

# The tarball for MACHINE (uname -m): one directory, four files, a static ELF of BITS for
# FILE-MACHINE, which runs with RUN... in front.
check_tarball() { # MACHINE BITS FILE-MACHINE RUN...
    local machine=$1 bits=$2 file_machine=$3
    shift 3
    local name=batchwav-$version-linux-$machine
    local tarball=$dist/$name.tar.gz description
    expect "files of the $machine tarball" "$name/
$name/LICENSE
$name/README.md
$name/batchwav
$name/batchwav.1" "$(tar -tzf "$tarball" | sort)"
    tar -xzf "$tarball" -C "$scratch"
    description=$(file -b "$scratch/$name/batchwav")
    grep -q "^ELF $bits-bit LSB executable, $file_machine[ ,].*statically linked" <<<"$description" ||
        fail "the $machine tarball's binary is no static $bits-bit $file_machine one: $description"
    expect "--version of the $machine tarball's program" "batchwav $version" \
        "$("$@" "$scratch/$name/batchwav" --version)"
    checked+=("$tarball")
}

checked=()
# Depends of the amd64 .deb comes from the symbols file of Debian's libc6 itself. The same
# program needs the same glibc on every architecture (its newest symbol version is that of
# __libc_start_main, GLIBC_2.34, everywhere), so the cross-built ones must say the same. On
# armhf, C++ code also needs libgcc_s: ARM's exception tables name the unwinder's
# personality routine __aeabi_unwind_cpp_pr0 (GCC_3.5) in every C++ program there.
depends=$(dpkg-deb -f "$dist/batchwav_${version}_amd64.deb" Depends)
case $depends in
libc6*) ;;
*) fail "Depends does not name libc6: $depends" ;;
esac
case $depends in
*libstdc++* | *libgcc*) fail "Depends names libraries the program does not use: $depends" ;;
esac
check_deb amd64 64 x86-64 "$depends"
check_deb arm64 64 'ARM aarch64' "$depends" qemu-aarch64 -L /usr/aarch64-linux-gnu
check_deb armhf 32 'ARM, EABI5' "$depends, libgcc-s1 (>= 3.5)" qemu-arm -L /usr/arm-linux-gnueabihf
check_tarball x86_64 64 x86-64
check_tarball aarch64 64 'ARM aarch64' qemu-aarch64
check_tarball armv7 32 'ARM, EABI5' qemu-arm

# The zip for Windows.
zip=$dist/batchwav-$version-windows-x86_64.zip
name=batchwav-$version-windows-x86_64
expect "files of the zip" "$name/
$name/LICENSE.txt
$name/README.md
$name/batchwav.exe
$name/batchwav.txt" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$scratch"
file "$scratch/$name/batchwav.exe" | grep -q 'PE32+ executable (console) x86-64' ||
    fail "the zip's program is no 64-bit console .exe: $(file "$scratch/$name/batchwav.exe")"
imports=$(x86_64-w64-mingw32-objdump -p "$scratch/$name/batchwav.exe" | awk '/DLL Name:/ { print $3 }')
if grep -qiE 'libstdc|libgcc|pthread' <<<"$imports"; then
    fail "the zip's program needs DLLs that Windows does not have: $imports"
fi
for text in LICENSE.txt README.md batchwav.txt; do
    # Every line, an empty one too, must end in CR before its LF.
    if grep -qv $'\r$' "$scratch/$name/$text"; then
        fail "$text in the zip has lines that do not end in CR LF"
    fi
done
grep -q 'EXIT STATUS' "$scratch/$name/batchwav.txt" || fail "the zip's manual is not plain text"
echo "packages checked: ${checked[*]} $zip"
