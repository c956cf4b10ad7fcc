#!/usr/bin/env bash
# package_test.sh BUILD_DIR SOURCE_DIR VERSION
# Builds the .deb and the .tar.gz with cpack, checks their metadata and
# contents, unpacks the .deb into a temporary root and runs the romid it holds
# on the sample dumps, which must give exactly what the built romid gives.
set -euo pipefail
build=$1 source=$2 version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev file:file; do
  command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} not found (Debian package ${tool#*:})"
done

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
if grep -q 'CMake Warning\|CMake Error\|CPack Error' "$work/cpack.log"; then cat "$work/cpack.log"; fail "cpack warned"; fi

debs=("$work"/out/romid_"$version"_*.deb)
[ -f "${debs[0]}" ] || { ls "$work/out"; fail "no romid_${version}_*.deb"; }
deb=${debs[0]}
tgzs=("$work"/out/romid-"$version"-*.tar.gz)
[ -f "${tgzs[0]}" ] || { ls "$work/out"; fail "no romid-${version}-*.tar.gz"; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = romid ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
case "$(field Description)" in *"NeoGeo Pocket"*) ;; *) fail "Description is '$(field Description)'" ;; esac
# Computed from the binary: a dynamically linked romid needs the C library.
case "$(field Depends)" in *libc6*) ;; *) fail "Depends is '$(field Depends)'" ;; esac

root=$work/root
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/romid" ] || fail "usr/bin/romid missing from the .deb"
[ -f "$root/usr/share/man/man1/romid.1" ] || fail "manual page missing from the .deb"
grep -q '^License: MIT' "$root/usr/share/doc/romid/copyright" || fail "no licence in usr/share/doc/romid/copyright"
[ -f "$root/usr/share/doc/romid/README.md" ] || fail "README missing from the .deb"

cd "$source/samples"
samples=(*.ngp)
[ -e "${samples[0]}" ] || fail "no sample dumps in $source/samples"
run() { "$@" "${samples[@]}" >"$work/out.txt" 2>"$work/err.txt"; echo "status $?" >>"$work/err.txt"; cat "$work/out.txt" "$work/err.txt"; }
expected=$(run "$build/romid")
actual=$(run "$root/usr/bin/romid")
[ "$actual" = "$expected" ] || { echo "built:"; echo "$expected"; echo "packaged:"; echo "$actual"; fail "packaged romid differs"; }
grep -Eq '^romid: .*: ".*" \(#[0-9]+\) (Colour|Black/White) [0-9]+ Mbit, Ver [0-9]+$' <<<"$actual" ||
  { echo "$actual"; fail "no summary line from the packaged romid"; }

listing=$(tar -tzf "${tgzs[0]}")
for want in bin/romid share/man/man1/romid.1 share/doc/romid/LICENSE share/doc/romid/README.md \
    include/romid/inspect/rom_header.h romidConfig.cmake; do
  grep -q "$want\$" <<<"$listing" || fail "$want missing from the .tar.gz"
done
echo "packages OK"
