#!/usr/bin/env bash
# Checks the packages in DIST as a user meets them: check_packages.sh DIST VERSION.
# The .deb: its files, its control fields, lintian, and the unpacked program run for real
# with its manual read through man. The tarball: its files, and a statically linked binary.
# The zip: its files, a console .exe that needs only Windows' own DLLs, texts in CR LF.
set -euo pipefail
dist=$1 version=$2
arch=$(dpkg --print-architecture)
deb=$dist/batchwav_${version}_$arch.deb
tarball=$dist/batchwav-$version-linux-x86_64.tar.gz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check_packages: $*" >&2
    exit 1
}
expect() { # WHAT WANT GOT
    [ "$2" = "$3" ] || fail "$1: want [$2], got [$3]"
}

want_files='./usr/bin/batchwav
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
mkdir "$scratch/samples" "$scratch/wav"
i=0
while read -r name; do
    head -c $((i * 37)) /dev/urandom >"$scratch/samples/$name.sap"
    i=$((i + 1))
done <"$(dirname "$0")/../scripts/sample_names.txt"
(cd "$scratch/wav" && "$root/usr/bin/batchwav" ../samples/ >../report 2>../errors) ||
    fail "the .deb's program failed on the demo set: $(cat "$scratch/errors")"
expect "WAV files written" 140 "$(find "$scratch/wav" -name '*.wav' | wc -l)"
expect "lines ending in done." 140 "$(grep -c 'done\.$' "$scratch/report")"
expect "standard error of a good run" "" "$(cat "$scratch/errors")"
man_page=$(MANWIDTH=80 man -l "$root/usr/share/man/man1/batchwav.1.gz" 2>&1)
grep -q "batchwav $version" <<<"$man_page" || fail "the packaged manual has no version line"
grep -q '^EXIT STATUS' <<<"$man_page" || fail "the packaged manual does not render"

# The tarball: one directory, four files, a static binary.
name=batchwav-$version-linux-x86_64
expect "files of the tarball" "$name/
$name/LICENSE
$name/README.md
$name/batchwav
$name/batchwav.1" "$(tar -tzf "$tarball" | sort)"
tar -xzf "$tarball" -C "$scratch"
file "$scratch/$name/batchwav" | grep -q 'statically linked' ||
    fail "the tarball's binary is not static: $(file "$scratch/$name/batchwav")"
expect "--version of the tarball's program" "batchwav $version" \
    "$("$scratch/$name/batchwav" --version)"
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
echo "packages checked: $deb, $tarball, $zip"
