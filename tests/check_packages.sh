#!/usr/bin/env bash
# Checks the release in DIST as a user and a distributor meet it: check_packages.sh DIST VERSION.
# The .deb: its files, its control fields (Installed-Size as dpkg-gencontrol counts it),
# lintian, and the unpacked program run for real with its manual read through man. The
# tarball: its files, the users' README, the notices, and a static binary whose hardening
# its ELF headers show. The zip: the same for Windows, a console .exe that needs only
# Windows' own DLLs, texts in CR LF. The source tarball: the committed tree in one directory,
# which builds and installs with the README's commands without git and without network, and
# rebuilds the tarball's binary with the commands its notices give. Lines starting with
# "note:" say what each binary's headers show.
set -euo pipefail
dist=$1 version=$2
top=$(cd "$(dirname "$0")/.." && pwd)
arch=$(dpkg --print-architecture)
deb=$dist/batchwav_${version}_$arch.deb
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

# The users' README of an archive: this version, and no word of building or testing.
check_user_readme() { # FILE
    local readme=$1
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
}

# THIRD-PARTY-NOTICES: the source tarball of this version named, and after each header
# "=== PACKAGE VERSION: COPYRIGHT-FILE ===" that file's text in full, as installed here (or a
# line saying it is the same text as an earlier package's).
check_notices() { # FILE WANT-LIBRARY...
    local notices=$1 library section
    shift
    tr -d '\r' <"$notices" >"$scratch/notices"
    grep -qF "batchwav-$version.tar.gz" "$scratch/notices" || fail "$notices names no source tarball"
    for library in "$@"; do
        grep -qx "    $library" "$scratch/notices" || fail "$notices does not list $library"
    done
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

# --- The .deb ---
want_files='./usr/bin/batchwav
./usr/share/doc/batchwav/CHANGELOG.md.gz
./usr/share/doc/batchwav/changelog.gz
./usr/share/doc/batchwav/copyright
./usr/share/lintian/overrides/batchwav
./usr/share/man/man1/batchwav.1.gz'
expect "files of the .deb" "$want_files" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
expect "owners of the .deb's files" "root/root" \
    "$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)"

field() { dpkg-deb -f "$deb" "$1"; }
expect Package batchwav "$(field Package)"
expect Version "$version" "$(field Version)"
expect Architecture "$arch" "$(field Architecture)"
expect Section sound "$(field Section)"
case $(field Depends) in
libc6*) ;;
*) fail "Depends does not name libc6: $(field Depends)" ;;
esac
case $(field Depends) in
*libstdc++* | *libgcc*) fail "Depends names libraries the program does not use: $(field Depends)" ;;
esac
field Description | head -n 1 | grep -q 'WAV' || fail "the synopsis does not say WAV"

lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian refuses $deb"

# Unpacked into a scratch root: the program runs and converts, its manual reads.
root=$scratch/root
dpkg-deb -x "$deb" "$root"
expect "--version of the .deb's program" "batchwav $version" "$("$root/usr/bin/batchwav" --version)"
no_build_path "$root/usr/bin/batchwav"
# A native package (no Debian revision): changelog.gz is the Debian changelog, and the
# upstream one is CHANGELOG.md.gz beside it.
expect "the .deb's changelog.gz" "$(cat "$top/packaging/debian/changelog")" \
    "$(zcat "$root/usr/share/doc/batchwav/changelog.gz")"
expect "the .deb's CHANGELOG.md.gz" "$(cat "$top/CHANGELOG.md")" \
    "$(zcat "$root/usr/share/doc/batchwav/CHANGELOG.md.gz")"
# dpkg-gencontrol itself counts the unpacked tree, with an empty DEBIAN/, as it would
# have counted the staged one.
mkdir -p "$scratch/gencontrol/debian" "$root/DEBIAN"
cp "$top/packaging/debian/changelog" "$scratch/gencontrol/debian/changelog"
printf 'Source: batchwav\nMaintainer: %s\n\nPackage: batchwav\nArchitecture: any\nDescription: x\n x\n' \
    "$(field Maintainer)" >"$scratch/gencontrol/debian/control"
counted=$(cd "$scratch/gencontrol" && dpkg-gencontrol -O -pbatchwav -P"$root" |
    sed -n 's/^Installed-Size: //p')
expect "Installed-Size (as dpkg-gencontrol counts it)" "$counted" "$(field Installed-Size)"
rmdir "$root/DEBIAN"

mkdir "$scratch/samples" "$scratch/wav"
i=0
while read -r name; do
    head -c $((i * 37)) /dev/urandom >"$scratch/samples/$name.sap"
    i=$((i + 1))
done <"$top/scripts/sample_names.txt"
(cd "$scratch/wav" && "$root/usr/bin/batchwav" ../samples/ >../report 2>../errors) ||
    fail "the .deb's program failed on the demo set: $(cat "$scratch/errors")"
expect "WAV files written" 140 "$(find "$scratch/wav" -name '*.wav' | wc -l)"
expect "lines ending in done." 140 "$(grep -c 'done\.$' "$scratch/report")"
expect "standard error of a good run" "" "$(cat "$scratch/errors")"
man_page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/batchwav.1.gz" 2>&1)
grep -q "batchwav $version" <<<"$man_page" || fail "the packaged manual has no version line"
grep -q '^EXIT STATUS' <<<"$man_page" || fail "the packaged manual does not render"

# --- A static tarball: one directory, six files, a hardened static binary ---
check_tarball() { # LINUX-ARCH
    local name=batchwav-$version-linux-$1 tarball
    tarball=$dist/$name.tar.gz
    expect "files of $tarball" "$name/
$name/CHANGELOG.md
$name/LICENSE
$name/README.md
$name/THIRD-PARTY-NOTICES
$name/batchwav
$name/batchwav.1" "$(tar -tzf "$tarball" | sort)"
    tar -xzf "$tarball" -C "$scratch"
    file "$scratch/$name/batchwav" | grep -qE 'statically linked|static-pie linked' ||
        fail "the tarball's binary is not static: $(file "$scratch/$name/batchwav")"
    check_static_elf "$scratch/$name/batchwav" "$name/batchwav"
    no_build_path "$scratch/$name/batchwav"
    check_user_readme "$scratch/$name/README.md"
    check_notices "$scratch/$name/THIRD-PARTY-NOTICES" libc.a libgcc.a
    cmp -s "$scratch/$name/CHANGELOG.md" "$top/CHANGELOG.md" || fail "$name/CHANGELOG.md differs"
}
check_tarball x86_64
name=batchwav-$version-linux-x86_64
expect "--version of the tarball's program" "batchwav $version" \
    "$("$scratch/$name/batchwav" --version)"

# --- The zip for Windows ---
zip=$dist/batchwav-$version-windows-x86_64.zip
name=batchwav-$version-windows-x86_64
expect "files of the zip" "$name/
$name/CHANGELOG.md
$name/LICENSE.txt
$name/README.md
$name/THIRD-PARTY-NOTICES.txt
$name/batchwav.exe
$name/batchwav.txt" "$(unzip -Z1 "$zip" | sort)"
unzip -q "$zip" -d "$scratch"
exe=$scratch/$name/batchwav.exe
file "$exe" | grep -q 'PE32+ executable (console) x86-64' ||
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
x86_64-w64-mingw32-objdump -h "$exe" | grep -q ' \.reloc ' || fail "batchwav.exe has no .reloc section"
strings -a "$exe" | grep -q 'stack smashing detected' || fail "batchwav.exe has no stack protector"
echo "note: $name/batchwav.exe: DllCharacteristics $characteristics, a .reloc section," \
    "the stack protector and _FORTIFY_SOURCE (libssp, static); imports $imports"
no_build_path "$exe"
for text in CHANGELOG.md LICENSE.txt README.md THIRD-PARTY-NOTICES.txt batchwav.txt; do
    if grep -q $'[^\r]$' "$scratch/$name/$text"; then
        fail "$text in the zip has lines that do not end in CR LF"
    fi
done
grep -q 'EXIT STATUS' "$scratch/$name/batchwav.txt" || fail "the zip's manual is not plain text"
check_user_readme "$scratch/$name/README.md"
check_notices "$scratch/$name/THIRD-PARTY-NOTICES.txt" libstdc++.a libmingwex.a libpthread.a
expect "$name/CHANGELOG.md" "$(cat "$top/CHANGELOG.md")" \
    "$(tr -d '\r' <"$scratch/$name/CHANGELOG.md")"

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

# The notices' commands, run in the unpacked source, build the tarball's binary again: once
# stripped as scripts/package strips it, the same bytes but for the build ID, a hash that
# also covers the name of the build directory in the debugging information.
name=batchwav-$version-linux-x86_64
sed -n '/^This program was built on Debian/,/^and then stripped/s/^    //p' \
    "$scratch/$name/THIRD-PARTY-NOTICES" >"$scratch/rebuild.sh"
[ -s "$scratch/rebuild.sh" ] || fail "$name/THIRD-PARTY-NOTICES gives no build commands"
(cd "$scratch/source/batchwav-$version" && rm -rf build && bash -e "$scratch/rebuild.sh" >/dev/null) ||
    fail "the build commands of $name/THIRD-PARTY-NOTICES fail"
rebuilt=$scratch/source/batchwav-$version/build/batchwav
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$rebuilt"
for elf in "$rebuilt" "$scratch/$name/batchwav"; do
    objcopy --remove-section=.note.gnu.build-id "$elf" "$elf.compared"
done
cmp "$rebuilt.compared" "$scratch/$name/batchwav.compared" ||
    fail "the build commands of $name/THIRD-PARTY-NOTICES do not make its binary"
echo "packages checked: $deb, $dist/$name.tar.gz, $zip, $source"
