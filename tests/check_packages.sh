#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copyright (c) 2026 the batchwav authors
#
# Checks the release in DIST as a user and a distributor meet it: check_packages.sh DIST VERSION.
# The .debs (amd64, arm64, armhf): their files, their control fields (Installed-Size as
# dpkg-gencontrol counts it), lintian, and the unpacked program run for real (the ARM ones
# under qemu) with its manual read through man. The tarballs (x86_64, aarch64, armv7): their
# files, the users' README, the notices, and a static binary for the machine whose hardening
# its ELF headers show, which runs (the ARM ones under qemu) and which the commands its
# notices give build again. The zip: the same for Windows, a console .exe that needs only
# Windows' own DLLs, texts in CR LF. The source tarball: the committed tree in one directory,
# which builds and installs with the README's commands without git and without network.
# Every program resamples: a 44.1 kHz WAV file goes back, said so; the ones that hold
# scripts/build-soxr's libsoxr.a name it in their notices (a .deb's copyright file) with its
# licence, as its Debian source package gives it.
# Lines starting with "note:" say what each binary's headers show.
set -euo pipefail
dist=$1 version=$2
top=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_packages: $*" >&2
    exit 1
}
expect() { # WHAT WANT GOT
    [ "$2" = "$3" ] || fail "$1: want [$2], got [$3]"
}

# Neither the build directory nor anything else of the machine that built a program shows in
# it (-ffile-prefix-map).
no_build_path() { # BINARY
    local printable
    printable=$(strings -a "$1")
    if grep -qF "$top" <<<"$printable"; then
        fail "$1 holds the path of the tree it was built in, $top"
    fi
}

# The hardening of a static Linux binary, read from its ELF headers, since hardening-check
# does not know a static PIE: no program interpreter and no shared library; a GNU_RELRO
# segment; a stack that is not executable; and where the C library allows a static PIE
# (x86-64, arm64) the type DYN with BIND_NOW, so that the relocations are all done, and made
# read-only, before main. Without one (32-bit ARM) the binary is of type EXEC and has no
# dynamic section: nothing is bound at run time, and GNU_RELRO still covers what the C
# library relocates at start.
check_static_elf() { # BINARY LABEL
    local elf=$1 label=$2 header program dynamic machine type stack
    header=$(readelf -hW "$elf")
    program=$(readelf -lW "$elf")
    dynamic=$(readelf -dW "$elf")
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header")
    type=$(sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p' <<<"$header")
    ! grep -q ' INTERP ' <<<"$program" || fail "$label asks for a program interpreter"
    ! grep -q '(NEEDED)' <<<"$dynamic" || fail "$label needs shared libraries: $dynamic"
    grep -q ' GNU_RELRO ' <<<"$program" || fail "$label has no GNU_RELRO segment"
    stack=$(awk '$1 == "GNU_STACK" { print $(NF - 1) }' <<<"$program")
    expect "$label: flags of its GNU_STACK segment" RW "$stack"
    case $machine in
    *X86-64* | AArch64)
        expect "$label: ELF type (a static PIE on $machine)" DYN "$type"
        grep -q '(FLAGS) *BIND_NOW' <<<"$dynamic" || fail "$label has no BIND_NOW"
        grep -q '(FLAGS_1) *Flags: NOW PIE' <<<"$dynamic" || fail "$label has no FLAGS_1 NOW PIE"
        echo "note: $label ($machine): static PIE (type DYN, no INTERP, no NEEDED), GNU_RELRO," \
            "BIND_NOW and FLAGS_1 NOW PIE, stack RW"
        ;;
    ARM)
        expect "$label: ELF type (no static PIE on 32-bit ARM)" EXEC "$type"
        [ -z "$(sed -n '/(/p' <<<"$dynamic")" ] || fail "$label has a dynamic section: $dynamic"
        echo "note: $label ($machine): static, not PIE (type EXEC, no INTERP, no dynamic" \
            "section), GNU_RELRO, stack RW"
        ;;
    *) fail "$label: no hardening is known for $machine" ;;
    esac
}

# The users' README of an archive: this version, no word of building or testing, the
# instructions for the archive's system first, and the names its files have there.
check_user_readme() { # FILE SYSTEM LICENCE-NAME CHANGELOG-NAME
    local readme=$1 system=$2 licence=$3 changes=$4 first
    expect "first line of $readme" "# batchwav $version" "$(head -n 1 "$readme" | tr -d '\r')"
    if grep -nE '@README|@VERSION@|<version>|user-readme' "$readme"; then
        fail "$readme has placeholders left"
    fi
    if grep -nE 'scripts/(demo|test|package)|cmake|ctest|build-release|clang' "$readme"; then
        fail "$readme speaks of building or testing"
    fi
    for section in '## Running it' '## The manual' '### The report and the exit status' \
        '## Licence and source'; do
        grep -q "^$section" "$readme" || fail "$readme has no section $section"
    done
    first=$(grep -m 1 '^### ' "$readme" | tr -d '\r')
    expect "the first instructions of $readme" "### $system" "$first"
    grep -qF "\`$licence\`" "$readme" || fail "$readme does not name $licence"
    grep -qF "\`$changes\`" "$readme" || fail "$readme does not name $changes"
    if grep -nE '`CHANGELOG\.(md|txt)`' "$readme" | grep -vF "$changes"; then
        fail "$readme names the changelog by a name the archive does not give it"
    fi
    if grep -nE '`(LICENSE|THIRD-PARTY-NOTICES)(\.txt)?`' "$readme" | grep -vF "$licence" |
        grep -vF "${licence/LICENSE/THIRD-PARTY-NOTICES}"; then
        fail "$readme names files the archive does not hold under those names"
    fi
}

# A WAV file of 441 silent frames, 16-bit mono at 44100 Hz, which the way back resamples.
wav_at_44100() { # FILE
    {
        printf 'RIFF\x96\x03\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x44\xac\0\0\x88\x58\x01\0'
        printf '\x02\0\x10\0data\x72\x03\0\0'
        head -c 882 /dev/zero
    } >"$1"
}

# The program, run with RUN... in front, takes a 44.1 kHz WAV file back, resampled and said so,
# in a dry run that goes on (-k) past the table's other entries, which have no WAV file.
check_resamples() { # LABEL PROGRAM RUN...
    local label=$1 program=$2 dir status=0
    shift 2
    dir=$(mktemp -d "$scratch/resample.XXXXXX")
    wav_at_44100 "$dir/V00s01.wav"
    (cd "$dir" && "$@" "$program" -b -n -k >"$dir/report" 2>"$dir/errors") || status=$?
    expect "$label: exit status of the dry run back with one WAV file" 1 "$status"
    grep -qxF 'batchwav: warning: V00s01.wav: 44100 Hz, resampled to 22050 Hz' "$dir/errors" ||
        fail "$label does not resample: $(head -n 3 "$dir/errors")"
    echo "note: $label resamples a 44.1 kHz WAV file"
}

# libsoxr in the notices of a program that holds scripts/build-soxr's libsoxr.a for GNU-TYPE:
# listed, with what its licence asks, and its LICENCE, the LGPL's text and Debian's copyright
# file of its source, each whole, as build-soxr's folder has them.
check_soxr_notice() { # FILE GNU-TYPE
    local notices=$1 soxr text
    soxr=$("$top/scripts/build-soxr" "$2")
    tr -d '\r' <"$notices" >"$scratch/soxr-notices"
    grep -qx '    libsoxr.a' "$scratch/soxr-notices" || fail "$notices does not list libsoxr.a"
    grep -qF "libsoxr $(cat "$soxr/source-version"), built by scripts/build-soxr" \
        "$scratch/soxr-notices" || fail "$notices does not name libsoxr $(cat "$soxr/source-version")"
    grep -qF 'SOXR_LIBRARY naming the changed libsoxr.a' "$scratch/soxr-notices" ||
        fail "$notices does not say how to link batchwav with a changed libsoxr"
    for text in LICENCE COPYING.LGPL copyright; do
        awk -v want="$soxr/$text" 'BEGIN { while ((getline line < want) > 0) body = body line "\n" }
            { all = all $0 "\n" } END { exit index(all, body) == 0 }' "$scratch/soxr-notices" ||
            fail "$notices does not give libsoxr's $text whole"
    done
    echo "note: $(basename "$(dirname "$notices")")/$(basename "$notices"): libsoxr.a with its" \
        "LICENCE, the LGPL's text and Debian's copyright file"
}

# THIRD-PARTY-NOTICES: the source tarball of this version named, and after each header
# "=== PACKAGE VERSION: COPYRIGHT-FILE ===" that file's text in full, as installed here (or a
# line saying it is the same text as an earlier package's). Every package named is of ARCH
# (the one whose libraries the program holds) or of all, and has one well-formed version,
# the one installed here: a machine with the same package of another architecture too (a
# cross-build host's libc6-dev:arm64) must not make the notices name that one, or both.
check_notices() { # FILE ARCH WANT-LIBRARY...
    local notices=$1 arch=$2 library section
    shift 2
    tr -d '\r' <"$notices" >"$scratch/notices"
    grep -qF "batchwav-$version.tar.gz" "$scratch/notices" || fail "$notices names no source tarball"
    for library in "$@"; do
        grep -qx "    $library" "$scratch/notices" || fail "$notices does not list $library"
    done
    check_notice_packages "$notices" "$arch"
    rm -rf "$scratch/sections"
    mkdir "$scratch/sections"
    # Each header's body goes to a file of its own, with the two blank lines before the next
    # header and the one after the header left out.
    awk -v dir="$scratch/sections" '
        function flush() { if (n) for (i = 2; i <= n - (last ? 0 : 2); i++) print body[i] > out; n = 0 }
        /^=== .*: \/.*\/copyright ===$/ {
            flush(); count++; out = dir "/" count; sub(/ ===$/, ""); sub(/.*: /, "")
            print > (dir "/" count ".name"); next
        }
        count { body[++n] = $0 }
        END { last = 1; flush() }' "$scratch/notices"
    [ -e "$scratch/sections/1.name" ] || fail "$notices holds no copyright file"
    local file body
    for section in "$scratch"/sections/*.name; do
        file=$(cat "$section")
        body=${section%.name}
        if [ "$(wc -l <"$body")" -eq 1 ] &&
            grep -qx 'The same text as that of [^ ]* above\.' "$body"; then
            continue
        fi
        cmp -s "$body" "$file" || fail "$notices does not give $file as it is"
    done
    if grep -qx '    libc.a' "$scratch/notices"; then
        grep -q 'GNU Lesser General Public License' "$scratch/notices" ||
            fail "$notices does not say what the LGPL asks of a static program"
    fi
}

# The packages of the notices in $scratch/notices: each "PACKAGE VERSION (ARCH), from the
# source package ..." line of ARCH or all, with a Debian version, and each "=== PACKAGE
# VERSION: FILE ===" header naming a listed package with that same version, which is the one
# dpkg-query gives for it here (one line: a name it matches in several architectures fails).
check_notice_packages() { # FILE ARCH
    local notices=$1 arch=$2 name pversion parch rest installed
    local version_form='^([0-9]+:)?[0-9][A-Za-z0-9.+~-]*$'
    local -A listed=()
    while read -r name pversion parch rest; do
        [[ $pversion =~ $version_form ]] || fail "$notices: $name has no well-formed version: $pversion"
        case $parch in
        "($arch)," | "(all),") ;;
        *) fail "$notices names $name ${parch%,}, not of $arch or all" ;;
        esac
        [ -z "${listed[$name]:-}" ] || fail "$notices lists $name twice"
        listed[$name]=$pversion
    done < <(grep -E '^[a-z0-9][a-z0-9.+-]+ [^ ]+ \([a-z0-9-]+\), from the source package ' \
        "$scratch/notices")
    [ ${#listed[@]} -gt 0 ] || fail "$notices lists no package"
    while read -r name pversion; do
        pversion=${pversion%:}
        [[ $pversion =~ $version_form ]] || fail "$notices: the header of $name has no well-formed version: $pversion"
        [ "${listed[${name%%:*}]:-}" = "$pversion" ] ||
            fail "$notices: the header of $name gives version $pversion, its listing ${listed[${name%%:*}]:-none}"
        installed=$(dpkg-query -W -f='${Version}\n' "$name")
        [ "$installed" = "$pversion" ] ||
            fail "$notices: $name is installed here as [$installed], not as its header's $pversion"
    done < <(sed -n 's/^=== \([^ ]*\) \([^ ]*\) .*copyright ===$/\1 \2/p' "$scratch/notices")
    echo "note: $(basename "$(dirname "$notices")")/$(basename "$notices"): ${#listed[@]}" \
        "packages, each of $arch or all, one version each"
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
./usr/share/bash-completion/completions/batchwav
./usr/share/doc/batchwav/CHANGELOG.md.gz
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
    # Read whole before it is looked at: a reader that stops early (head, grep -q) would end
    # the writer with SIGPIPE, which pipefail counts as a failure.
    local description
    description=$(field Description)
    grep -q 'WAV' <<<"${description%%$'\n'*}" || fail "the synopsis does not say WAV"

    lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian refuses $deb"

    # Unpacked into a scratch root: the program is for its machine, runs and converts, its
    # manual reads.
    local root=$scratch/root-$arch run=$scratch/run-$arch program description counted
    dpkg-deb -x "$deb" "$root"
    program=$root/usr/bin/batchwav
    description=$(file -b "$program")
    grep -q "^ELF $bits-bit LSB pie executable, $machine[ ,]" <<<"$description" ||
        fail "the $arch .deb's program is no $bits-bit $machine PIE: $description"
    expect "--version of the $arch .deb's program" "batchwav $version" \
        "$("$@" "$program" --version)"
    no_build_path "$program"
    check_resamples "the $arch .deb's program" "$program" "$@"
    # A cross-built program holds libsoxr.a, which its copyright file names with its licences.
    if [ "$arch" != "$(dpkg --print-architecture)" ]; then
        grep -qx 'Files: libsoxr/\*' "$root/usr/share/doc/batchwav/copyright" &&
            grep -q '^ by scripts/build-soxr, is linked into batchwav statically\.$' \
                "$root/usr/share/doc/batchwav/copyright" &&
            grep -qx 'License: LGPL-2.1+' "$root/usr/share/doc/batchwav/copyright" ||
            fail "the $arch .deb's copyright file does not name libsoxr and its licence"
    else
        ! grep -q libsoxr "$root/usr/share/doc/batchwav/copyright" ||
            fail "the $arch .deb's copyright file names libsoxr, which its program only links to"
    fi
    # A native package (no Debian revision): changelog.gz is the Debian changelog, and the
    # upstream one is CHANGELOG.md.gz beside it.
    expect "the $arch .deb's changelog.gz" "$(cat "$top/packaging/debian/changelog")" \
        "$(zcat "$root/usr/share/doc/batchwav/changelog.gz")"
    expect "the $arch .deb's CHANGELOG.md.gz" "$(cat "$top/CHANGELOG.md")" \
        "$(zcat "$root/usr/share/doc/batchwav/CHANGELOG.md.gz")"
    # dpkg-gencontrol itself counts the unpacked tree, with an empty DEBIAN/, as it would
    # have counted the staged one.
    rm -rf "$scratch/gencontrol"
    mkdir -p "$scratch/gencontrol/debian" "$root/DEBIAN"
    cp "$top/packaging/debian/changelog" "$scratch/gencontrol/debian/changelog"
    printf 'Source: batchwav\nMaintainer: %s\n\nPackage: batchwav\nArchitecture: any\nDescription: x\n x\n' \
        "$(field Maintainer)" >"$scratch/gencontrol/debian/control"
    counted=$(cd "$scratch/gencontrol" && DEB_HOST_ARCH=$arch dpkg-gencontrol -O -pbatchwav -P"$root" |
        sed -n 's/^Installed-Size: //p')
    expect "Installed-Size of the $arch .deb (as dpkg-gencontrol counts it)" "$counted" \
        "$(field Installed-Size)"
    rmdir "$root/DEBIAN"

    mkdir "$run" "$run/samples" "$run/wav"
    local i=0 name
    while read -r name; do
        head -c $((i * 37)) /dev/urandom >"$run/samples/$name.sap"
        i=$((i + 1))
    done <"$top/scripts/sample_names.txt"
    (cd "$run/wav" && "$@" "$program" ../samples/ >../report 2>../errors) ||
        fail "the $arch .deb's program failed on the demo set: $(cat "$run/errors")"
    # One WAV file and one done. for each sample file made: $i of them, the table's names.
    expect "WAV files written" "$i" "$(find "$run/wav" -name '*.wav' | wc -l)"
    expect "lines ending in done." "$i" "$(grep -c 'done\.$' "$run/report")"
    expect "standard error of a good run" "" "$(cat "$run/errors")"
    local man_page
    man_page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/batchwav.1.gz" 2>&1)
    grep -q "batchwav $version" <<<"$man_page" || fail "the packaged manual has no version line"
    grep -q '^EXIT STATUS' <<<"$man_page" || fail "the packaged manual does not render"
    checked+=("$deb")
}

# The tarball for MACHINE (uname -m, Debian's DEBIAN-ARCH): one directory, six files, a
# hardened static ELF of BITS for FILE-MACHINE, which runs with RUN... in front.
check_tarball() { # MACHINE DEBIAN-ARCH GNU-TYPE BITS FILE-MACHINE RUN...
    local machine=$1 debian_arch=$2 gnu=$3 bits=$4 file_machine=$5
    shift 5
    local name=batchwav-$version-linux-$machine
    local tarball=$dist/$name.tar.gz description
    expect "files of $tarball" "$name/
$name/CHANGELOG.md
$name/LICENSE
$name/README.md
$name/THIRD-PARTY-NOTICES
$name/batchwav
$name/batchwav.1" "$(tar -tzf "$tarball" | sort)"
    tar -xzf "$tarball" -C "$scratch"
    description=$(file -b "$scratch/$name/batchwav")
    grep -qE "^ELF $bits-bit LSB (pie )?executable, $file_machine[ ,].*(statically|static-pie) linked" \
        <<<"$description" ||
        fail "the $machine tarball's binary is no static $bits-bit $file_machine one: $description"
    check_static_elf "$scratch/$name/batchwav" "$name/batchwav"
    expect "--version of the $machine tarball's program" "batchwav $version" \
        "$("$@" "$scratch/$name/batchwav" --version)"
    no_build_path "$scratch/$name/batchwav"
    check_resamples "the $machine tarball's program" "$scratch/$name/batchwav" "$@"
    check_user_readme "$scratch/$name/README.md" Linux LICENSE CHANGELOG.md
    check_notices "$scratch/$name/THIRD-PARTY-NOTICES" "$debian_arch" libc.a libgcc.a libstdc++.a
    check_soxr_notice "$scratch/$name/THIRD-PARTY-NOTICES" "$gnu"
    cmp -s "$scratch/$name/CHANGELOG.md" "$top/CHANGELOG.md" || fail "$name/CHANGELOG.md differs"
    cmp -s "$scratch/$name/LICENSE" "$top/LICENSE" || fail "$name/LICENSE differs"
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
# The amd64 program resamples with Debian's libsoxr0; the cross-built ones hold the libsoxr.a
# that scripts/build-soxr makes (this machine has no libsoxr of their architectures), so their
# Depends lack it.
case $depends in
*libsoxr0*) ;;
*) fail "Depends of the amd64 .deb does not name libsoxr0: $depends" ;;
esac
cross_depends=$(sed 's/, libsoxr0 ([^)]*)//; s/^libsoxr0 ([^)]*), //' <<<"$depends")
check_deb arm64 64 'ARM aarch64' "$cross_depends" qemu-aarch64 -L /usr/aarch64-linux-gnu
check_deb armhf 32 'ARM, EABI5' "$cross_depends, libgcc-s1 (>= 3.5)" qemu-arm -L /usr/arm-linux-gnueabihf
check_tarball x86_64 amd64 x86_64-linux-gnu 64 x86-64
check_tarball aarch64 arm64 aarch64-linux-gnu 64 'ARM aarch64' qemu-aarch64
check_tarball armv7 armhf arm-linux-gnueabihf 32 'ARM, EABI5' qemu-arm

# --- The zip for Windows ---
zip=$dist/batchwav-$version-windows-x86_64.zip
name=batchwav-$version-windows-x86_64
expect "files of the zip" "$name/
$name/CHANGELOG.txt
$name/LICENSE.txt
$name/README.txt
$name/THIRD-PARTY-NOTICES.txt
$name/batchwav.exe
$name/batchwav.txt" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$scratch"
exe=$scratch/$name/batchwav.exe
file_type=$(file "$exe")
grep -q 'PE32+ executable (console) x86-64' <<<"$file_type" ||
    fail "the zip's program is no 64-bit console .exe: $(file "$exe")"
imports=$(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ { print $3 }' | sort | xargs)
if grep -qiE 'libstdc|libgcc|pthread|ssp' <<<"$imports"; then
    fail "the zip's program needs DLLs that Windows does not have: $imports"
fi
# ASLR (with a .reloc section to relocate by, and 64-bit entropy) and DEP, from the PE
# header; the stack protector and _FORTIFY_SOURCE as the runtime that reports them, GCC's
# libssp, linked in.
characteristics=$(x86_64-w64-mingw32-objdump -p "$exe" |
    sed -n '/^DllCharacteristics/,/^[A-Z]/p' | awk 'NF == 1 { print $1 }' | sort | xargs)
for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
    grep -qw "$flag" <<<"$characteristics" || fail "batchwav.exe is not marked $flag: $characteristics"
done
sections=$(x86_64-w64-mingw32-objdump -h "$exe")
grep -q ' \.reloc ' <<<"$sections" || fail "batchwav.exe has no .reloc section"
grep -aqF 'stack smashing detected' "$exe" || fail "batchwav.exe has no stack protector"
echo "note: $name/batchwav.exe: DllCharacteristics $characteristics, a .reloc section," \
    "the stack protector and _FORTIFY_SOURCE (libssp, static); imports $imports"
# The application manifest, a resource, asks for paths beyond MAX_PATH.
grep -q ' \.rsrc ' <<<"$sections" ||
    fail "batchwav.exe has no resource section, so no application manifest"
grep -aq '<longPathAware[^>]*>true</longPathAware>' "$exe" ||
    fail "batchwav.exe has no manifest with longPathAware"
no_build_path "$exe"
for text in CHANGELOG.txt LICENSE.txt README.txt THIRD-PARTY-NOTICES.txt batchwav.txt; do
    # Every line, an empty one too, must end in CR before its LF.
    if grep -qv $'\r$' "$scratch/$name/$text"; then
        fail "$text in the zip has lines that do not end in CR LF"
    fi
done
grep -q 'EXIT STATUS' "$scratch/$name/batchwav.txt" || fail "the zip's manual is not plain text"
check_user_readme "$scratch/$name/README.txt" Windows LICENSE.txt CHANGELOG.txt
# The zip's texts are written for cmd: no command of a POSIX shell, and the program's path as
# the zip unpacks it.
for text in README.txt batchwav.txt; do
    if grep -nE '/data/|/dev/null|xargs|man -l|~/\.local|\| *head' "$scratch/$name/$text"; then
        fail "$name/$text gives commands of a POSIX shell"
    fi
done
# Nor any word that holds only for a POSIX system, in any text of the zip but the changelog,
# which is the history of every system's build and is kept as it is.
posix_words=('$HOME' '~/' '/home/' '```sh' SIGTERM SIGHUP SIGINT SIGQUIT case-sensitive)
for text in README.txt batchwav.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    for word in "${posix_words[@]}"; do
        if grep -nF -- "$word" "$scratch/$name/$text"; then
            fail "$name/$text holds $word, which a Windows user has no use for"
        fi
    done
done
# Nor a path written as a POSIX shell takes it (samples/, ../wav, out/V00s01.wav), nor a word
# for what Windows names otherwise: its console events, a process, a link.
path_with_slash="(^|[][ (\`'\"])(\.{1,2}|[A-Za-z0-9_-]*[A-Za-z][A-Za-z0-9_-]*)/([][A-Za-z0-9_*.=~-]|\$|[ \`'\"),;:])"
for text in README.txt batchwav.txt; do
    if sed 's#I/O#I-O#g; s/\r$//' "$scratch/$name/$text" | grep -nE "$path_with_slash"; then
        fail "$name/$text gives a path with /, which cmd's users write with \\"
    fi
    if grep -niwE 'signals?|pids?|symbolic links?|inodes?|ulimit|getopt_long' "$scratch/$name/$text"; then
        fail "$name/$text speaks of signals, pids, symbolic links, inodes, ulimit or getopt_long, a POSIX system's words"
    fi
done
# The usage that /? shows names its paths with backslashes.
grep -aqF -- '-- -dir\ (or .\-dir\)' "$exe" ||
    fail "the usage of $name/batchwav.exe does not give -- -dir with a backslash"
grep -qF 'µ-law' "$scratch/$name/README.txt" || fail "$name/README.txt lost the µ of µ-law"
grep -qE '(µ|μ)-law' "$scratch/$name/batchwav.txt" || fail "$name/batchwav.txt lost the µ of µ-law"
# The manual's words, with its lines joined, as groff fills them.
manual_words=$(tr -s '\r\n ' '   ' <"$scratch/$name/batchwav.txt")
for event in Ctrl+C Ctrl+Break 'closing the console window'; do
    grep -qF "$event" <<<"$manual_words" || fail "$name/batchwav.txt does not say what $event does"
done
grep -qF "\\$name\\batchwav.exe" "$scratch/$name/README.txt" ||
    fail "$name/README.txt does not name batchwav.exe in the folder the zip unpacks to, $name"
grep -qF '>NUL' "$scratch/$name/batchwav.txt" || fail "$name/batchwav.txt has no examples for cmd"
# The cross compiler's libraries come in packages for the machine it runs on.
check_notices "$scratch/$name/THIRD-PARTY-NOTICES.txt" "$(dpkg --print-architecture)" libstdc++.a \
    libmingwex.a libpthread.a
check_soxr_notice "$scratch/$name/THIRD-PARTY-NOTICES.txt" x86_64-w64-mingw32
expect "$name/CHANGELOG.txt" "$(cat "$top/CHANGELOG.md")" \
    "$(tr -d '\r' <"$scratch/$name/CHANGELOG.txt")"

# --- The source tarball ---
source=$dist/batchwav-$version.tar.gz
name=batchwav-$version
entries=$(tar -tzf "$source")
if grep -v "^$name/" <<<"$entries"; then
    fail "$source holds more than the directory $name/"
fi
if grep -E "^$name/(build[^/]*|dist|demo|\.git)/" <<<"$entries"; then
    fail "$source holds build trees, packages or git's files"
fi
grep -qx "$name/CMakeLists.txt" <<<"$entries" || fail "$source has no CMakeLists.txt"
mkdir "$scratch/source"
tar -xzf "$source" -C "$scratch/source"
# Built as the README says, with no git to call (one on the PATH that would say it was
# called) and, where a network namespace can be made, no network.
mkdir "$scratch/no-git"
printf '#!/bin/sh\necho "git $*" >>%s/git-calls\nexit 1\n' "$scratch" >"$scratch/no-git/git"
chmod +x "$scratch/no-git/git"
offline=()
if unshare -n true 2>/dev/null; then
    offline=(unshare -n)
else
    echo "note: the source tarball was built with the network up: unshare -n is not allowed here"
fi
(
    cd "$scratch/source/$name" &&
        export PATH=$scratch/no-git:$PATH &&
        "${offline[@]}" cmake -S . -B build -DBUILD_TESTING=OFF >/dev/null &&
        "${offline[@]}" cmake --build build >/dev/null &&
        DESTDIR=$scratch/installed "${offline[@]}" cmake --install build >/dev/null
) || fail "the source tarball does not build and install with the README's commands"
[ ! -e "$scratch/git-calls" ] ||
    fail "the build of the source tarball called $(cat "$scratch/git-calls")"
expect "--version of the program built from the source tarball" "batchwav $version" \
    "$("$scratch/installed/usr/local/bin/batchwav" --version)"
[ -f "$scratch/installed/usr/local/share/man/man1/batchwav.1" ] ||
    fail "the source tarball does not install the manual"

# The notices' commands, run in the unpacked source, build each tarball's binary again (the
# ARM ones with the cross compiler its toolchain file names): once stripped as
# scripts/package strips it, the same bytes but for the build ID, a hash that also covers
# the name of the build directory in the debugging information.
check_rebuild() { # MACHINE
    local name=batchwav-$version-linux-$1 source=$scratch/source/batchwav-$version
    local rebuilt strip objcopy elf
    sed -n '/^This program was built on Debian/,/^and then stripped/s/^    //p' \
        "$scratch/$name/THIRD-PARTY-NOTICES" >"$scratch/rebuild.sh"
    [ -s "$scratch/rebuild.sh" ] || fail "$name/THIRD-PARTY-NOTICES gives no build commands"
    (cd "$source" && rm -rf build && bash -e "$scratch/rebuild.sh" >/dev/null) ||
        fail "the build commands of $name/THIRD-PARTY-NOTICES fail"
    rebuilt=$source/build/batchwav
    strip=$(sed -n 's/^CMAKE_STRIP:[A-Z]*=//p' "$source/build/CMakeCache.txt")
    objcopy=$(sed -n 's/^CMAKE_OBJCOPY:[A-Z]*=//p' "$source/build/CMakeCache.txt")
    "$strip" --strip-unneeded --remove-section=.comment --remove-section=.note "$rebuilt"
    for elf in "$rebuilt" "$scratch/$name/batchwav"; do
        "$objcopy" --remove-section=.note.gnu.build-id "$elf" "$elf.compared"
    done
    cmp "$rebuilt.compared" "$scratch/$name/batchwav.compared" ||
        fail "the build commands of $name/THIRD-PARTY-NOTICES do not make its binary"
}
check_rebuild x86_64
check_rebuild aarch64
check_rebuild armv7
echo "packages checked: ${checked[*]} $zip $source"
