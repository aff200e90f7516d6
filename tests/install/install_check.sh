#!/usr/bin/env bash
# Installation and the Debian package, from a configured and built tree:
#   install_check.sh BUILD_DIR SOURCE_DIR VERSION PACKAGE_RELEASE
# - cmake --install into a scratch prefix puts the program, the manual page
#   and the documentation where they belong; the installed program runs;
# - the manual page passes groff's warnings (-ww) without one, and names the
#   version;
# - cpack -G DEB builds a package of the same files under /usr, with its
#   library dependencies declared; unpacked into a scratch root its program
#   runs, needs no library outside those dependencies, and exports the
#   installed sample as the built program does;
# - lintian finds no error and no warning in the package.
set -u
BUILD=$(readlink -f "$1")
SRC=$(readlink -f "$2")
VERSION=$3
RELEASE=$4
WORK=$(mktemp -d "${TMPDIR:-/tmp}/veldis-install-XXXXXX")
trap 'rm -rf "$WORK"' EXIT

fail() {
  echo "FAIL install_check: $*"
  exit 1
}

# --- cmake --install -------------------------------------------------------
PREFIX="$WORK/prefix"
cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 || fail "cmake --install: $(cat "$WORK/install.log")"
expected="bin/veldis
share/doc/veldis/README.md
share/doc/veldis/copyright
share/doc/veldis/examples/editor.bat
share/doc/veldis/examples/viewer.bat
share/doc/veldis/sample.log
share/man/man1/veldis.1.gz"
got=$(cd "$PREFIX" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$expected" ] || fail "installed files:
$got
expected:
$expected"
[ -x "$PREFIX/bin/veldis" ] || fail "bin/veldis is not executable"
[ -x "$PREFIX/share/doc/veldis/examples/viewer.bat" ] && [ -x "$PREFIX/share/doc/veldis/examples/editor.bat" ] ||
  fail "the example batch files are not executable"
cmp -s "$PREFIX/share/doc/veldis/sample.log" "$SRC/examples/sample.log" || fail "the installed sample differs"
[ "$("$PREFIX/bin/veldis" --version)" = "veldis $VERSION" ] || fail "installed --version: $("$PREFIX/bin/veldis" --version)"

"$BUILD/veldis" --export "$SRC/examples/sample.log" >"$WORK/built.jsonl" || fail "the built program's export failed"
[ -s "$WORK/built.jsonl" ] || fail "the built program exported nothing"
"$PREFIX/bin/veldis" --export "$PREFIX/share/doc/veldis/sample.log" >"$WORK/installed.jsonl" ||
  fail "the installed program's export failed"
cmp -s "$WORK/built.jsonl" "$WORK/installed.jsonl" || fail "the installed program exports the sample otherwise"

# --- the manual page -------------------------------------------------------
MAN="$WORK/veldis.1"
gzip -dc "$PREFIX/share/man/man1/veldis.1.gz" >"$MAN" || fail "the manual page is not compressed with gzip"
groff -man -ww -z "$MAN" >"$WORK/groff.log" 2>&1 || fail "groff failed: $(cat "$WORK/groff.log")"
[ ! -s "$WORK/groff.log" ] || fail "groff warns about the manual page:
$(cat "$WORK/groff.log")"
grep -q "^\.TH VELDIS 1 .*\"veldis $VERSION\"" "$MAN" || fail "the manual page does not name version $VERSION"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS CONFIGURATION "BATCH FILES" ENVIRONMENT FILES \
  "EXIT STATUS" EXAMPLES; do
  grep -qx "\.SH $section" "$MAN" || fail "the manual page has no section $section"
done
# Every setting with its default, every variable the program reads.
for setting in "cursor = 0" "page = 0" "chapter = 0" "author = 1" "save = 0" "csr_color = 14" "bas_color = 15" \
  "res_color = 3" "del_color = 4" "txt_color = 15" "fil_color = 15" "sel_color = 14" "shape = "; do
  grep -qF ".B \"$setting" "$MAN" || fail "the manual page lacks the setting $setting"
done
for variable in TEMP TMP PATH SHELL XDG_CONFIG_HOME LANG; do
  grep -qE "^\.(B|BR) .*\<$variable\>" "$MAN" || fail "the manual page lacks the variable $variable"
done

# --- the Debian package ----------------------------------------------------
mkdir -p "$WORK/package"
(cd "$WORK/package" && cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$WORK/package") >"$WORK/cpack.log" 2>&1 ||
  fail "cpack: $(tail -20 "$WORK/cpack.log")"
DEB=$(ls "$WORK"/package/*.deb 2>/dev/null | head -1)
[ -n "$DEB" ] || fail "cpack made no .deb"
[ "$(dpkg-deb -f "$DEB" Package)" = veldis ] || fail "package name: $(dpkg-deb -f "$DEB" Package)"
[ "$(dpkg-deb -f "$DEB" Version)" = "$VERSION-$RELEASE" ] || fail "package version: $(dpkg-deb -f "$DEB" Version)"
depends=$(dpkg-deb -f "$DEB" Depends)
# The names of the packages depended on, one a line.
dep_names=$(echo "$depends" | tr ',' '\n' | awk '{ print $1 }')
# (The C++ library is linked into the program, so it needs no package; of
# ncurses only the terminfo library is.)
for dep in libc6 libtinfo6 libsqlite3-0; do
  echo "$dep_names" | grep -qxF "$dep" || fail "the package does not depend on $dep: $depends"
done
! echo "$dep_names" | grep -qxE 'libncursesw?6' || fail "the package depends on the curses library: $depends"
contents=$(dpkg-deb -c "$DEB" | awk '{ print $NF }' | grep -v '/$' | sed 's|^\./||' | sort)
# The package holds what is installed, and its changelog and lintian
# overrides.
package_expected=$(printf '%s\n' "$expected" share/doc/veldis/changelog.Debian.gz share/lintian/overrides/veldis |
  sed 's|^|usr/|' | sort)
[ "$contents" = "$package_expected" ] || fail "package contents:
$contents"
gzip -dc <(dpkg-deb --fsys-tarfile "$DEB" | tar -xOf - ./usr/share/doc/veldis/changelog.Debian.gz) |
  head -1 | grep -qF "veldis ($VERSION-$RELEASE) " || fail "the package's changelog does not open with version $VERSION-$RELEASE"

# lintian: no error and no warning (its note that it runs as root aside).
lintian --fail-on error,warning "$DEB" >"$WORK/lintian.log" 2>&1 || fail "lintian:
$(cat "$WORK/lintian.log")"
grep -E '^[EW]: ' "$WORK/lintian.log" && fail "lintian:
$(cat "$WORK/lintian.log")"

ROOT="$WORK/root"
dpkg-deb -x "$DEB" "$ROOT" || fail "dpkg-deb -x failed"
BIN="$ROOT/usr/bin/veldis"
[ "$("$BIN" --version)" = "veldis $VERSION" ] || fail "packaged --version: $("$BIN" --version)"
"$BIN" --export "$ROOT/usr/share/doc/veldis/sample.log" >"$WORK/packaged.jsonl" || fail "the packaged export failed"
cmp -s "$WORK/built.jsonl" "$WORK/packaged.jsonl" || fail "the packaged program exports the sample otherwise"
# Each library the program loads belongs to a package it depends on.
ldd "$BIN" | awk '/=>/ { print $3 }' | while read -r lib; do
  [ -n "$lib" ] || continue
  # The package that owns the library, by the path ldd gives or the real one.
  owner=$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -1 | cut -d: -f1)
  [ -n "$owner" ] || { echo "no package owns $lib"; exit 1; }
  echo "$dep_names" | grep -qxF "$owner" || { echo "$lib ($owner) is not among: $depends"; exit 1; }
done >"$WORK/libs.log" 2>&1 || fail "$(cat "$WORK/libs.log")"
echo "PASS install_check"
