#!/usr/bin/env bash
# Installs a built SDK into a fresh prefix and uses it as a host would, from that prefix
# alone: the consumer project here is built once through the CMake package (setting no C++
# standard of its own: the package's target carries the headers' C++20) and once through
# pkg-config (whose flags name the prefix's folders plainly), and run. The library is in
# Debian's multiarch folder, lib/<triplet>, with what it finds from its own file name beside
# it in its private folder, ZandrelTetherKit/<SONAME number>/, and the umbrella header includes
# every public header. Every installed file is 0644, or 0755 for a program, and every folder
# 0755, installed under umask 002 and under umask 077, into a prefix that is not there yet;
# installed under umask 077 into a tree where some of its folders are already there, those
# keep their modes and every folder the install makes is 0755. Then the installed library is
# checked: it exports the public API only (nm -D) and holds no path of the source or build
# tree.
# Usage: check-installed.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
source "$here/installed-prefix.sh"
install_prefix "$build" "$2"

# Whether a program loads the installed library. ldd's output is read whole first: under
# pipefail, `ldd | grep -q` fails whenever grep stops at the match before ldd has written
# its last line (ldd dies of SIGPIPE).
loads_installed_library() {
  local libraries
  libraries=$(ldd "$1") || fail "ldd $1"
  grep -qF "=> $library " <<< "$libraries"
}

[ "$libdir" = "$prefix/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)" ] ||
  fail "the library is installed in $libdir, not in lib/<multiarch triplet>"
# The private folder bears the SONAME's number, so that a library of the next SONAME has its
# own; nothing else is in the folder above it.
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
private=$libdir/ZandrelTetherKit/${soname##*.so.}
[[ $soname == libZandrelTetherKit.so.* ]] || fail "the library's SONAME is $soname"
[ -f "$private/Resources/Localizable.json" ] || fail "no resources in $private"
[ -f "$private/WebExtensions/libZandrelTetherKitWebExtension.so" ] || fail "no web-process extension in $private"
[ -x "$private/ztk-user-agent" ] || fail "no user-agent program in $private"
[ "$(ls -A "$libdir/ZandrelTetherKit")" = "$(basename "$private")" ] ||
  fail "$libdir/ZandrelTetherKit holds: $(ls -A "$libdir/ZandrelTetherKit" | tr '\n' ' ')"

echo "== modes"
# Every installed file has its own mode whatever the modes of the tree it was built from and
# the umask it was installed under: folders 0755, files 0644 or, for programs, 0755.
# odd_modes DIR: the mode and path of each thing under DIR, DIR itself included, that is not
# a folder of 0755, a file of 0644 or 0755, or a link.
odd_modes() {
  find "$1" \( \( -type d ! -perm 0755 \) -o \( -type f ! -perm 0644 ! -perm 0755 \) -o \( ! -type d ! -type f ! -type l \) \) \
    -printf '%m %p\n'
}
odd_modes "$prefix" > "$work/odd-modes.txt"
if [ -s "$work/odd-modes.txt" ]; then
  cat "$work/odd-modes.txt" >&2
  fail "the prefix holds files of other modes than 0644 and 0755, or folders of another mode than 0755"
fi
[ "$(stat -c %a "$private/ztk-user-agent")" = 755 ] || fail "the user-agent program is not 0755"

echo "== modes under umask 077"
# Under the strictest umask, into a prefix that is not there, nor its parent: the install
# makes both and every folder on the way 0755, and installs what it installs under umask 002,
# of the same modes.
strict=$work/umask-077
(umask 077 && cmake --install "$build" --prefix "$strict/prefix" > "$work/install-077.log")
odd_modes "$strict" > "$work/odd-modes-077.txt"
if [ -s "$work/odd-modes-077.txt" ]; then
  cat "$work/odd-modes-077.txt" >&2
  fail "installed under umask 077, the prefix holds files of other modes than 0644 and 0755, or folders of" \
    "another mode than 0755"
fi
# tree_listing DIR: each thing under DIR, by path, with its type, mode and link target.
tree_listing() { (cd "$1" && find . -printf '%p %y %m %l\n' | LC_ALL=C sort); }
if ! diff <(tree_listing "$prefix") <(tree_listing "$strict/prefix") > "$work/umask-077.diff"; then
  cat "$work/umask-077.diff" >&2
  fail "under umask 077 the install makes other files, or other modes, than under 002"
fi

echo "== folders already there, under umask 077"
# With DESTDIR, into a tree where some of the folders the install goes through or writes into
# are already there, of modes of their own (0700 among them, the mode of a folder made under
# this umask), and whose share/ is a link to a folder elsewhere, with a doc/ of its own: each
# folder that was there keeps its mode, and every other one, which the install makes, is 0755,
# beyond the link too.
staged=$work/destdir
elsewhere=$work/elsewhere
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
there=("700 $staged" "775 $staged/usr" "750 $staged/usr/include" "755 $staged/usr/lib" "775 $staged/usr/lib/$triplet"
  "700 $staged/usr/lib/$triplet/pkgconfig" "755 $elsewhere" "750 $elsewhere/share" "700 $elsewhere/share/doc")
printf '%s\n' "${there[@]}" > "$work/there.txt"
for entry in "${there[@]}"; do
  read -r mode folder <<< "$entry"
  mkdir "$folder"
  chmod "$mode" "$folder"
done
ln -s "$elsewhere/share" "$staged/usr/share"
(umask 077 && DESTDIR=$staged cmake --install "$build" --prefix /usr > "$work/install-destdir.log")
for file in "lib/$triplet/pkgconfig/ZandrelTetherKit.pc" share/doc/libzandreltetherkit1/copyright; do
  [ -f "$staged/usr/$file" ] || fail "no $file installed under DESTDIR $staged"
done
for entry in "${there[@]}"; do
  read -r mode folder <<< "$entry"
  [ "$(stat -c %a "$folder")" = "$mode" ] ||
    fail "the folder $folder, there before the install, went from $mode to $(stat -c %a "$folder")"
done
{ odd_modes "$staged"; odd_modes "$elsewhere"; } | grep -vxFf "$work/there.txt" > "$work/odd-modes-destdir.txt" || true
if [ -s "$work/odd-modes-destdir.txt" ]; then
  cat "$work/odd-modes-destdir.txt" >&2
  fail "installed under umask 077 with DESTDIR, the tree holds what the install made of other modes than" \
    "0644 and 0755"
fi

echo "== the umbrella header"
for header in "$prefix"/include/ZandrelTetherKit/*.h; do
  name=$(basename "$header")
  [ "$name" = ZandrelTetherKit.h ] && continue
  grep -qxF "#include \"ZandrelTetherKit/$name\"" "$prefix/include/ZandrelTetherKit/ZandrelTetherKit.h" ||
    fail "ZandrelTetherKit.h does not include $name"
done

echo "== consumer through find_package"
grep -qE "INTERFACE_COMPILE_FEATURES \"?cxx_std_20" "$libdir/cmake/ZandrelTetherKit/ZandrelTetherKitTargets.cmake" ||
  fail "the CMake package's target does not require C++20"
build_consumer
loads_installed_library "$work/cmake/consumer" || fail "the consumer does not load $library"
"$work/cmake/consumer"

echo "== consumer through pkg-config"
read -ra flags <<< "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ZandrelTetherKit)"
[ "${flags[*]}" = "-I$prefix/include -L$libdir -lZandrelTetherKit" ] || fail "pkg-config gives: ${flags[*]}"
${CXX:-c++} -std=c++20 -Wall -Wextra -Wpedantic -Werror "$here/main.cpp" -o "$work/pkgconfig-consumer" \
  "${flags[@]}" "-Wl,-rpath,$libdir"
loads_installed_library "$work/pkgconfig-consumer" || fail "the pkg-config consumer does not load $library"
"$work/pkgconfig-consumer"

echo "== exported symbols"
# Defined dynamic symbols: the public classes of namespace ztk (with their type information
# and virtual tables), nothing of the internal namespaces, nothing of other libraries.
nm -D --defined-only -C "$library" | sed -E 's/^[0-9a-f]* [A-Za-z] //' > "$work/exports.txt"
grep -q '^ztk::Errors::createError' "$work/exports.txt" || fail "the public API is not exported"
public='^((typeinfo|typeinfo name|vtable|VTT) for )?ztk::'
internal='^((typeinfo|typeinfo name|vtable|VTT) for )?ztk::(detail|platform|done)::'
{ grep -vE "$public" "$work/exports.txt" || true; grep -E "$internal" "$work/exports.txt" || true; } > "$work/not-public.txt"
if [ -s "$work/not-public.txt" ]; then
  head -20 "$work/not-public.txt" >&2
  fail "symbols other than the public API are exported"
fi
echo "$(wc -l < "$work/exports.txt") public symbols"

echo "== no path of this machine"
# Neither of this tree nor of the one the build was made from (scripts/test.sh builds the
# packages from a copy).
build_source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
[ -n "$build_source_dir" ] || fail "$build/CMakeCache.txt names no source tree"
# In the library, its user-agent program, and the sandbox program when it is installed.
for installed in "$library" "$private/ztk-user-agent" "$prefix/bin/ztk-sandbox"; do
  [ -e "$installed" ] || continue
  strings -a "$installed" > "$work/strings.txt"
  for dir in "$source_dir" "$build_source_dir" "$build"; do
    if grep -qF "$dir" "$work/strings.txt"; then
      grep -m 5 -F "$dir" "$work/strings.txt" >&2
      fail "the installed $(basename "$installed") names $dir"
    fi
  done
done
readelf -d "$library" > "$work/dynamic.txt"
if grep -qE 'RPATH|RUNPATH' "$work/dynamic.txt"; then fail "the installed library has a run path"; fi
echo "all checks held"
