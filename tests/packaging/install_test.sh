#!/usr/bin/env bash
# install_test.sh BUILD_DIR SOURCE_DIR VERSION BUILD_TYPE GENERATOR CXX
# Installs the build into a temporary prefix, checks where everything lands,
# then builds the example consumer against the installed package and checks
# that it reads the sample dumps as romid does.
set -euo pipefail
build=$1 source=$2 version=$3 build_type=$4 generator=$5 cxx=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

[ -x "$prefix/bin/romid" ] || fail "bin/romid missing"
[ -f "$prefix/share/man/man1/romid.1" ] || fail "share/man/man1/romid.1 missing"
cmp -s "$source/README.md" "$prefix/share/doc/romid/README.md" || fail "share/doc/romid/README.md missing or different"
cmp -s "$source/LICENSE" "$prefix/share/doc/romid/LICENSE" || fail "share/doc/romid/LICENSE missing or different"
[ -f "$prefix/share/bash-completion/completions/romid" ] || fail "bash completion missing"
# (Where zsh looks differs between systems: the build may say.)
[ -n "$(find "$prefix/share/zsh" -name _romid 2>/dev/null)" ] || fail "zsh completion missing"
for header in romid/romid.h romid/version.h romid/inspect/rom_header.h romid/inspect/summary.h \
    romid/cmdline/pattern.h romid/cmdline/arguments.h romid/platform/file_system.h; do
  [ -f "$prefix/include/$header" ] || fail "include/$header missing"
done
# Internals, test doubles and other platforms' headers are not API.
internal=$(find "$prefix/include" \( -name '*_test*' -o -path '*/app/*' -o -path '*/report/*' \
  -o -name '*dos*' -o -name 'native_io.h' -o -name '*_win32.h' \) -printf '%P\n')
[ -z "$internal" ] || fail "installed headers that are not API: $internal"
# Every installed header compiles on its own, with the include directories
# the package gives: none leans on a header that stayed behind in the tree.
while IFS= read -r header; do
  echo "#include <${header#"$prefix/include/"}>" |
    "$cxx" -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I"$prefix/include" -I"$prefix/include/romid" -x c++ - \
      >"$work/header.log" 2>&1 || { cat "$work/header.log"; fail "installed $header does not compile on its own"; }
done < <(find "$prefix/include" -name '*.h' | sort)
config=$(find "$prefix" -name romidConfig.cmake)
[ -n "$config" ] || fail "romidConfig.cmake missing"
pc=$(find "$prefix" -name romid.pc)
[ -n "$pc" ] || fail "romid.pc missing"

# The installed tool announces the version the build declared.
first_line=$("$prefix/bin/romid" | head -n 1)
case "$first_line" in
  "romid, ver $version -- "*) ;;
  *) fail "usage line 1 is '$first_line', expected 'romid, ver $version -- ...'" ;;
esac

# The consumer, against the installed package only.
cmake -S "$source/examples/consumer" -B "$work/consumer" -G "$generator" \
  -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "consumer configure"; }
cmake --build "$work/consumer" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "consumer build"; }
# And with pkg-config, romid.pc naming the flags and libraries.
if command -v pkg-config >/dev/null; then
  # (romid.pc finds its prefix from where it lies: nothing to redefine.)
  flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --cflags --libs romid)
  # shellcheck disable=SC2086 # the flags are words
  "$cxx" -std=c++20 -Wall -Wextra -o "$work/rom_list_pc" "$source/examples/consumer/rom_list.cc" $flags \
    >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "consumer build with pkg-config"; }
fi

cd "$source/samples"
samples=(*.ngp)
[ -e "${samples[0]}" ] || fail "no sample dumps in $source/samples"
expected=$("$prefix/bin/romid" "${samples[@]}" 2>/dev/null)
[ -n "$expected" ] || fail "romid accepted none of the samples"
# Every summary line romid printed, the consumer prints too; names that do not
# match the consumer's pattern are passed over.
actual=$("$work/consumer/rom_list" '*' "${samples[@]}" | grep '^romid: ' || true)
[ "$actual" = "$expected" ] || { echo "romid:"; echo "$expected"; echo "rom_list:"; echo "$actual"; fail "consumer disagrees with romid"; }
if [ -x "$work/rom_list_pc" ]; then
  [ "$("$work/rom_list_pc" '*' "${samples[@]}" | grep '^romid: ' || true)" = "$expected" ] ||
    fail "the consumer built with pkg-config disagrees with romid"
fi
none=$("$work/consumer/rom_list" '*.no-such-extension' "${samples[@]}")
[ -z "$none" ] || fail "consumer printed for names its pattern does not match: $none"
echo "install layout and consumer OK"
