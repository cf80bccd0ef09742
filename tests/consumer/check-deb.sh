#!/usr/bin/env bash
# Makes the Debian packages of a built SDK with CPack, with no warning, and checks what they
# hold and need: the runtime package the library, its SONAME link and, in the library's private
# folder named by its SONAME number, the resources, in Debian's multiarch library folder, with
# dependencies computed from the library, a shlibs file naming the library for every later
# version of its ABI, and dpkg's ldconfig trigger in place of maintainer scripts (removed, it
# leaves nothing in dpkg's state); it is Multi-Arch: same, its files outside that folder the
# same on every architecture, and the runtime package of the next SONAME installs beside it.
# The development package holds the headers, the link name, the CMake package, the
# pkg-config file with plain paths and the example host, and depends on nothing the sandbox
# alone needs; when built, the sandbox program with its manual page is a package of its own,
# with its dependencies, which the development package recommends, and which takes the program
# over from a development package of before that held it. Each package has a
# copyright file and a changelog. A build with the test keys says so in every package's
# version and description. Every member of each package is a folder of 0755, a file of 0644 or
# 0755, or a link, owned by root, with the packages made under umask 002 and made again under
# umask 077, which makes the same packages, member for member. Last, lintian, Debian's package
# checker, runs on them all (those of umask 002: those of 077 are the same): what it finds is
# printed, and an error or a warning fails the check.
# Usage: check-deb.sh <build dir> <work dir>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "$1" && pwd)
source "$here/installed-prefix.sh"
fresh_work "$2"

# make_packages DIR UMASK: the packages made in DIR under UMASK, with no warning.
make_packages() {
  mkdir -p "$1"
  (cd "$1" && umask "$2" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$1" > "$1/cpack.log" 2>&1) ||
    { cat "$1/cpack.log"; fail "cpack under umask $2"; }
  if grep -qiE "warning|error" "$1/cpack.log"; then
    cat "$1/cpack.log"
    fail "cpack warned under umask $2"
  fi
}
# Under umask 002, as a user whose files are group-writable builds, and under the strictest
# umask: the packages' files and folders keep their own modes whatever the umask (checked
# below).
make_packages "$work" 002
strict=$work/umask-077
make_packages "$strict" 077
runtime=$(find "$work" -maxdepth 1 -name 'libzandreltetherkit[0-9]*_*.deb')
development=$(find "$work" -maxdepth 1 -name 'libzandreltetherkit-dev_*.deb')
sandbox=$(find "$work" -maxdepth 1 -name 'ztk-sandbox_*.deb')
[ -n "$runtime" ] && [ -n "$development" ] || fail "the runtime and development packages are made"
parts=(runtime development)
if [ -x "$build/bin/ztk-sandbox" ]; then
  [ -n "$sandbox" ] || fail "no ztk-sandbox package is made for the built sandbox"
  parts+=(sandbox)
else
  [ -z "$sandbox" ] || fail "a ztk-sandbox package is made without a built sandbox"
fi
debs=()
for part in "${parts[@]}"; do debs+=("${!part}"); done
# The library's SONAME number names the runtime package and the library's private folder.
soname=$(readelf -d "$build/lib/libZandrelTetherKit.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
number=${soname##*.so.}
[[ $soname == libZandrelTetherKit.so.* && $number =~ ^[0-9]+$ ]] || fail "the library's SONAME is $soname"
runtime_package=$(dpkg-deb -f "$runtime" Package)
[ "$runtime_package" = "libzandreltetherkit$number" ] || fail "the runtime package of $soname is $runtime_package"

# Each library that `binary` needs comes with a package that `deb` depends on (or a name that
# package provides).
check_depends() {
  local deb=$1 binary=$2 depends depends_names soname path package names
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$(basename "$deb") depends: $depends"
  # The package names that Depends lists, one a line, without versions.
  depends_names=$(tr ',|' '\n\n' <<< "$depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g')
  for soname in $(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$binary" | awk -v name="$soname" '$1 == name && $3 ~ /^\// { print $3 }')
    [ -n "$path" ] || continue  # the dynamic loader itself
    # The first package that owns the file (awk reads dpkg's whole answer: a reader that stops
    # early would make dpkg die of SIGPIPE and the pipeline fail).
    package=$(dpkg -S "$path" 2> /dev/null | awk -F: 'NR == 1 { print $1 }') ||
      package=$(dpkg -S "$(readlink -f "$path")" | awk -F: 'NR == 1 { print $1 }')
    names=$(dpkg-query -W -f='${Package}, ${Provides}' "$package" | tr ',' '\n' | sed -E 's/\(.*\)//; s/[[:space:]]//g')
    grep -qxFf <(grep . <<< "$names") <<< "$depends_names" ||
      fail "$(basename "$deb") does not depend on $package ($soname of $(basename "$binary"))"
  done
}
check_depends "$runtime" "$build/lib/$soname"
check_depends "$runtime" "$build/lib/ZandrelTetherKit/$number/ztk-user-agent"
for part in "${parts[@]}"; do dpkg-deb -c "${!part}" > "$work/$part.txt"; done
# Libraries go to Debian's multiarch folder, /usr/lib/<triplet>; the library's own files to its
# folder there named by its SONAME number, and nothing to the folder above it.
libdir=./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
private=$libdir/ZandrelTetherKit/$number
for entry in "$libdir/$soname -> " "$libdir/$(basename "$(readlink -f "$build/lib/$soname")")" \
  "$private/Resources/Localizable.json" \
  "$private/WebExtensions/libZandrelTetherKitWebExtension.so" "$private/ztk-user-agent"; do
  grep -qF " $entry" "$work/runtime.txt" || fail "the runtime package holds no $entry"
done
if grep -E " \./usr/lib/[^/]+/ZandrelTetherKit/." "$work/runtime.txt" | grep -vF " $private/"; then
  fail "the runtime package holds files of the library outside $private/"
fi
for entry in "./usr/include/ZandrelTetherKit/Errors.h" "./usr/include/ZandrelTetherKit/Version.h" \
  "./usr/include/ZandrelTetherKit/ZandrelTetherKit.h" "$libdir/libZandrelTetherKit.so -> " \
  "$libdir/cmake/ZandrelTetherKit/ZandrelTetherKitConfig.cmake" "$libdir/pkgconfig/ZandrelTetherKit.pc"; do
  grep -qF " $entry" "$work/development.txt" || fail "the development package holds no $entry"
done
for part in "${parts[@]}"; do
  if grep -qE " \./usr/lib/[^/]+\.so" "$work/$part.txt"; then
    fail "the $part package holds a library directly in /usr/lib"
  fi
done
# The shlibs file names the library (and nothing else) for the packages built against it:
# they depend on a version from the oldest one with this ABI on, this one among them.
version=$(dpkg-deb -f "$runtime" Version)
dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./shlibs > "$work/shlibs" || fail "the runtime package has no shlibs file"
shlibs_pattern="^libZandrelTetherKit $number $runtime_package \(>= ([0-9][0-9.]*)\)$"
[[ $(cat "$work/shlibs") =~ $shlibs_pattern ]] && dpkg --compare-versions "${BASH_REMATCH[1]}" le "$version" ||
  fail "the shlibs file reads: $(cat "$work/shlibs")"
# The dynamic loader's cache is renewed by dpkg's ldconfig trigger, and no maintainer script
# is left to keep a removed package's state ("rc").
[ "$(dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./triggers)" = "activate-noawait ldconfig" ] ||
  fail "the runtime package has no ldconfig trigger"
for deb in "${debs[@]}"; do
  for script in preinst postinst prerm postrm; do
    if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qxF "./$script"; then
      fail "$(basename "$deb") has a $script"
    fi
  done
done
# The runtime package of the next SONAME, made from this one as a next version would be: the
# library renamed to that SONAME, the library's private folder to that number, and the
# package and its docs to the package name of that SONAME. Debian installs two SONAMEs side by
# side while the programs of the older one are upgraded.
next=$((number + 1))
next_tree=$work/next-runtime
(umask 022 && dpkg-deb --raw-extract "$runtime" "$next_tree")
next_libdir=$next_tree/${libdir#./}
for old in "$next_libdir/libZandrelTetherKit.so.$number"*; do
  new=$(dirname "$old")/$(basename "$old" | sed "s/\.so\.$number/.so.$next/")
  if [ -L "$old" ]; then
    ln -s "$(readlink "$old" | sed "s/\.so\.$number/.so.$next/")" "$new"
    rm "$old"
  else
    mv "$old" "$new"
  fi
done
if [ -d "$next_libdir/ZandrelTetherKit/$number" ]; then
  mv "$next_libdir/ZandrelTetherKit/$number" "$next_libdir/ZandrelTetherKit/$next"
fi
mv "$next_tree/usr/share/doc/libzandreltetherkit$number" "$next_tree/usr/share/doc/libzandreltetherkit$next"
sed -i "s/^Package: libzandreltetherkit$number\$/Package: libzandreltetherkit$next/" "$next_tree/DEBIAN/control"
sed -i "s/^libZandrelTetherKit $number $runtime_package /libZandrelTetherKit $next libzandreltetherkit$next /" \
  "$next_tree/DEBIAN/shlibs"
(cd "$next_tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
next_runtime=$work/libzandreltetherkit${next}_next.deb
dpkg-deb --root-owner-group --build "$next_tree" "$next_runtime" > "$work/next-build.log" 2>&1 ||
  { cat "$work/next-build.log"; fail "dpkg-deb could not build the next runtime package"; }
[ "$(dpkg-deb -f "$next_runtime" Package)" = "libzandreltetherkit$next" ] || fail "the next runtime package is misnamed"

# In a dpkg database of its own (none of this machine's packages, none of its files), the
# runtime package and the next one install side by side, each with its files, and removed they
# leave nothing behind: with a postrm, dpkg would keep them in the state "rc" until they are
# purged. Their dependencies are not there, so they are not asked for.
# fresh_dpkg_root DIR: an empty dpkg database in DIR, and private_dpkg the dpkg that uses it.
fresh_dpkg_root() {
  root=$1
  rm -rf "$root"
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : > "$root/var/lib/dpkg/status"
  private_dpkg=(dpkg --root="$root" --force-not-root --force-depends)
}
fresh_dpkg_root "$work/dpkg-root"
for deb in "$runtime" "$next_runtime"; do
  "${private_dpkg[@]}" --install "$deb" > "$work/dpkg-install.log" 2>&1 ||
    { cat "$work/dpkg-install.log"; fail "dpkg could not install $(basename "$deb") beside what is installed"; }
done
installed=$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}${Package}\n' | sed 's/ *$//')
[ "$installed" = "$(printf 'ii libzandreltetherkit%s\nii libzandreltetherkit%s' "$number" "$next")" ] ||
  fail "dpkg lists, of the two runtime packages: $installed"
for file in "$libdir/libZandrelTetherKit.so.$number" "$libdir/libZandrelTetherKit.so.$next" \
  "$libdir/ZandrelTetherKit/$number/Resources/Localizable.json" \
  "$libdir/ZandrelTetherKit/$next/Resources/Localizable.json"; do
  [ -e "$root/${file#./}" ] || fail "with both runtime packages installed, there is no ${file#.}"
done
"${private_dpkg[@]}" --remove "libzandreltetherkit$number" "libzandreltetherkit$next" > "$work/dpkg-remove.log" 2>&1 ||
  { cat "$work/dpkg-remove.log"; fail "dpkg could not remove the runtime packages"; }
left=$(dpkg-query --root="$root" -W -f='${db:Status-Abbrev}${Package}\n' 2> /dev/null || true)
[ -z "$left" ] || fail "dpkg keeps the removed runtime packages: $left"
# Each package's copyright (machine-readable) and changelog, compressed without name or time.
for part in "${parts[@]}"; do
  deb=${!part}
  package=$(dpkg-deb -f "$deb" Package)
  contents=$work/$part.txt
  for entry in "./usr/share/doc/$package/copyright" "./usr/share/doc/$package/changelog.gz"; do
    grep -qF " $entry" "$contents" || fail "$package holds no $entry"
  done
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" | head -1 |
    grep -qxF "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "the copyright file of $package is not machine-readable"
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/changelog.gz" > "$work/changelog.gz"
  gzip -lv "$work/changelog.gz" > /dev/null || fail "the changelog of $package is not gzip"
  head -1 < <(gzip -dc "$work/changelog.gz") | grep -qE "^zandreltetherkit \(${version%%+*}\) " ||
    fail "the latest changelog entry of $package is not version ${version%%+*}"
done
# The runtime package is Multi-Arch: same, so that its copies for two architectures install at
# once. dpkg then needs each file they share, every file outside the multiarch library folder,
# to be the same in both: those are its copyright file and changelog alone, made byte for byte
# from the sources that every architecture builds from.
[ "$(dpkg-deb -f "$runtime" Multi-Arch)" = same ] ||
  fail "the runtime package is not Multi-Arch: same (Multi-Arch: $(dpkg-deb -f "$runtime" Multi-Arch))"
shared=$(awk '$1 !~ /^d/ { print $6 }' "$work/runtime.txt" | grep -vF "$libdir/" || true)
doc=./usr/share/doc/$runtime_package
[ "$shared" = "$(printf '%s\n' "$doc/changelog.gz" "$doc/copyright")" ] ||
  fail "the runtime package holds, outside $libdir: $shared"
debian_sources=$here/../../cmake/debian
dpkg-deb --fsys-tarfile "$runtime" | tar -xO "$doc/copyright" | cmp -s - "$debian_sources/copyright" ||
  fail "the runtime package's copyright file is not cmake/debian/copyright"
dpkg-deb --fsys-tarfile "$runtime" | tar -xO "$doc/changelog.gz" |
  cmp -s - <(gzip -9n -c "$debian_sources/changelog") ||
  fail "the runtime package's changelog.gz is not gzip -9n of cmake/debian/changelog"
# The example host, as a project of its own, where Debian keeps a package's examples.
examples=./usr/share/doc/libzandreltetherkit-dev/examples/HeadlessHost
for entry in "$examples/CMakeLists.txt" "$examples/main.cpp"; do
  grep -qF " $entry" "$work/development.txt" || fail "the development package holds no $entry"
done

# A build with the test key set or the test application token (the default) is marked in
# every package: a version suffix and a line of the description.
cache=$build/CMakeCache.txt
token=$(sed -n 's/^ZTK_DEFAULT_APP_TOKEN:[A-Z]*=//p' "$cache")
settings=$(sed -n 's/^ZTK_CRYPTO_SETTINGS:[A-Z]*=//p' "$cache")
test_keys=
if [ -z "$token" ] || [ "$(readlink -f "$settings")" = "$(readlink -f "$here/../keys/crypto-settings.txt")" ]; then
  test_keys=1
fi
for deb in "${debs[@]}"; do
  marked=
  dpkg-deb -f "$deb" Description | grep -qF "Built with the test keys and application token: not for release." && marked=1
  if [ -n "$test_keys" ]; then
    [[ $(dpkg-deb -f "$deb" Version) == *+testkeys ]] || fail "$(basename "$deb") of a test-key build has no +testkeys"
    [ -n "$marked" ] || fail "the description of $(basename "$deb") does not say it is built with the test keys"
  else
    [[ $(dpkg-deb -f "$deb" Version) != *testkeys* ]] || fail "$(basename "$deb") is marked as a test-key build"
    [ -z "$marked" ] || fail "the description of $(basename "$deb") says it is built with the test keys"
  fi
done
for deb in "${debs[@]}"; do
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$(basename "$deb") is not of the runtime package's version"
done
# The pkg-config file names /usr and builds its paths on it, with no climb out of its folder.
dpkg-deb -x "$development" "$work/development"
pc=$work/development/$libdir/pkgconfig/ZandrelTetherKit.pc
grep -qxF "prefix=/usr" "$pc" || fail "the pkg-config file's prefix is not /usr: $(grep '^prefix=' "$pc")"
flags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --define-variable=prefix="$work/development/usr" --cflags --libs ZandrelTetherKit)
[ "$(echo $flags)" = "-I$work/development/usr/include -L$work/development/${libdir#./} -lZandrelTetherKit" ] ||
  fail "pkg-config gives: $flags"
if grep -q "include/" "$work/runtime.txt"; then fail "the runtime package holds headers"; fi
# The development package depends on the runtime package of its version and on nlohmann-json,
# which the headers use, and on nothing else (nothing that only the sandbox needs).
development_depends=$(dpkg-deb -f "$development" Depends)
echo "$(basename "$development") depends: $development_depends"
tr ',' '\n' <<< "$development_depends" | grep -qxE "[[:space:]]*$runtime_package \(= ${version//+/\\+}\)[[:space:]]*" ||
  fail "the development package does not depend on $runtime_package (= $version)"
[ "$(tr ',' '\n' <<< "$development_depends" | sed -E 's/\(.*\)//; s/[[:space:]]//g' | sort)" = \
  "$(printf '%s\n' "$runtime_package" nlohmann-json3-dev | sort)" ] ||
  fail "the development package depends on more than $runtime_package and nlohmann-json3-dev: $development_depends"
# The sandbox program, when the build makes it, in its own package with its manual page and
# what it runs on (its libraries and the `openssl` command that makes its test CA), which the
# development package recommends in its own version. No other package holds it.
recommends=$(dpkg-deb -f "$development" Recommends)
if [ -n "$sandbox" ]; then
  for entry in "./usr/bin/ztk-sandbox" "./usr/share/man/man1/ztk-sandbox.1.gz"; do
    grep -qF " $entry" "$work/sandbox.txt" || fail "the ztk-sandbox package holds no $entry"
    if grep -qF " $entry" "$work/runtime.txt" "$work/development.txt"; then fail "$entry is in two packages"; fi
  done
  check_depends "$sandbox" "$build/bin/ztk-sandbox"
  tr ',' '\n' <<< "$(dpkg-deb -f "$sandbox" Depends)" | grep -qxE '[[:space:]]*openssl([[:space:]].*)?' ||
    fail "the ztk-sandbox package does not depend on openssl"
  [ "$recommends" = "ztk-sandbox (= $version)" ] || fail "the development package recommends: $recommends"
  # The development package of before held the sandbox program: the sandbox package takes it
  # over from that one, installed alone or with this development package, in either order.
  before_tree=$work/development-before
  (umask 022 && dpkg-deb --raw-extract "$development" "$before_tree")
  dpkg-deb -x "$sandbox" "$work/sandbox-files"
  install -D -m 0755 "$work/sandbox-files/usr/bin/ztk-sandbox" "$before_tree/usr/bin/ztk-sandbox"
  (cd "$before_tree" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
  development_before=$work/development-before.deb
  dpkg-deb --root-owner-group --build "$before_tree" "$development_before" > "$work/before-build.log" 2>&1 ||
    { cat "$work/before-build.log"; fail "dpkg-deb could not build the development package of before"; }
  for order in "$sandbox $development" "$development $sandbox"; do
    fresh_dpkg_root "$work/dpkg-root-upgrade"
    "${private_dpkg[@]}" --install "$development_before" > "$work/dpkg-upgrade.log" 2>&1 ||
      { cat "$work/dpkg-upgrade.log"; fail "dpkg could not install the development package of before"; }
    # shellcheck disable=SC2086 # the two packages of this order
    "${private_dpkg[@]}" --install $order >> "$work/dpkg-upgrade.log" 2>&1 ||
      { cat "$work/dpkg-upgrade.log"; fail "the sandbox package does not install over the development package of before"; }
    owner=$(dpkg-query --root="$root" -S /usr/bin/ztk-sandbox 2>&1 | cut -d: -f1)
    [ "$owner" = "ztk-sandbox" ] || fail "after the upgrade, /usr/bin/ztk-sandbox belongs to: $owner"
  done
else
  [ -z "$recommends" ] || fail "the development package of a build without the sandbox recommends: $recommends"
fi

echo "== modes"
# Every member of each package, its control part's too, has its own mode and owner whatever
# the modes of the tree it was built from (scripts/test.sh builds from a tree of 0664 and
# 0775) and the umask it was built under: folders 0755, files 0644 or, for programs, 0755,
# links 0777, all owned by root. What is not is listed, and fails the check after lintian
# has said what it finds.
# The packages made under umask 077 are the same as those of umask 002: the same members, of
# the same modes, owners, sizes and link targets, and the same control files (md5sums among
# them, the members' contents).
odd_modes=$work/odd-modes.txt
: > "$odd_modes"
# members DEB: each member of DEB's files and control parts, by path: its mode, owner, size
# and link target, without its time.
members() {
  { dpkg-deb --fsys-tarfile "$1" | tar -tvf - | sed 's/^/data /'
    dpkg-deb --ctrl-tarfile "$1" | tar -tvf - | sed 's/^/control /'; } |
    awk '{ member = $1 " " $7 " " $2 " " $3 " " $4; for (i = 8; i <= NF; i++) member = member " " $i; print member }' |
    LC_ALL=C sort
}
for part in "${parts[@]}"; do
  deb=${!part}
  strict_deb=$strict/$(basename "$deb")
  [ -f "$strict_deb" ] || fail "no $(basename "$deb") is made under umask 077"
  for made in "$deb" "$strict_deb"; do
    { dpkg-deb --fsys-tarfile "$made" | tar -tvf -; dpkg-deb --ctrl-tarfile "$made" | tar -tvf -; } |
      awk -v deb="${made#"$work/"}" '
        $2 != "root/root" || !($1 == "drwxr-xr-x" || $1 == "-rw-r--r--" || $1 == "-rwxr-xr-x" || $1 == "lrwxrwxrwx") {
          print deb ": " $0
        }' >> "$odd_modes"
  done
  diff <(members "$deb") <(members "$strict_deb") > "$work/$part-umask-077.diff" ||
    { cat "$work/$part-umask-077.diff"; echo "$(basename "$deb"): made under umask 077, other members (above)"; } >> "$odd_modes"
  rm -rf "$work/$part-control" "$work/$part-control-077"
  dpkg-deb --control "$deb" "$work/$part-control"
  dpkg-deb --control "$strict_deb" "$work/$part-control-077"
  diff -r "$work/$part-control" "$work/$part-control-077" >> "$odd_modes" ||
    echo "$(basename "$deb"): made under umask 077, other control files (above)" >> "$odd_modes"
done
if [ -s "$odd_modes" ]; then
  cat "$odd_modes"
else
  echo "every member is 0755, 0644 or a link, owned by root, and the same under umask 077"
fi

echo "== lintian"
# Everything lintian finds, its notes too; an error or a warning fails the check.
status=0
lintian --display-info --fail-on error,warning "${debs[@]}" > "$work/lintian.txt" 2>&1 || status=$?
if [ -s "$work/lintian.txt" ]; then cat "$work/lintian.txt"; else echo "lintian found nothing"; fi
[ "$status" -ne 1 ] || fail "lintian could not check the packages (above)"
[ ! -s "$odd_modes" ] || fail "the packages hold members of other modes or owners, or differ by the umask (above)"
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
echo "all checks held"
