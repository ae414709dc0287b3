#!/usr/bin/env bash
# Builds ICU, cut to the data hanzisorter uses (cmake/icu-data.txt),
# as static libraries under BUILD/icu/HOST/prefix, from the Debian source
# package of the ICU that is installed (libicu-dev), so that the program
# links the same ICU on every system it is built for.
# HOST is "native" or a GNU target triplet to cross-compile for (such as
# x86_64-w64-mingw32); a cross build needs ICU's own tools built natively,
# which it builds first in BUILD/icu/native.
# Builds once: a stamp records the source version, the data list and this
# script, and a later run with all three unchanged does nothing.
# Usage: scripts/build-icu.sh BUILD HOST [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$1 host=$2 jobs=${3:-$(nproc 2>/dev/null || echo 2)}
keep=$root/cmake/icu-data.txt
mkdir -p "$build/icu"
top=$(cd "$build/icu" && pwd)

src_name=$(dpkg-query -W -f='${source:Package}' libicu-dev)
src_version=$(dpkg-query -W -f='${source:Version}' libicu-dev)
stamp=$top/$host/built
# By the files' contents alone, not their paths: a build folder used from
# another checkout needs no new build.
inputs=$( (sha256sum <"$keep"; sha256sum <"$0") | sha256sum | cut -d' ' -f1)
want="$src_name $src_version $inputs $host"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi

log() { echo "build-icu: $*" >&2; }

# ---- The source package, fetched once into BUILD/icu/src.
# apt is given source lists of its own, made from the system's Debian lines,
# and its own state and cache folders: the system's setup stays untouched.
fetch_source() {
  local apt=$top/apt dst=$top/src
  [ -f "$dst/fetched" ] && [ "$(cat "$dst/fetched")" = "$src_name $src_version" ] && return 0
  log "fetching the source package $src_name $src_version"
  rm -rf "$apt" "$dst"
  mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial" "$dst"
  : >"$apt/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\(.*\/debian.*\)$/deb-src \1/p' "$f" >>"$apt/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # One deb822 stanza per paragraph; only Debian's own archives, as
    # source lines.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ && /(^|\n)URIs:[^\n]*\/debian/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$f" >"$apt/sources.list.d/$(basename "$f")"
  done
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list"
              -o "Dir::Etc::SourceParts=$apt/sources.list.d"
              -o "Dir::State::Lists=$apt/lists"
              -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; exit 1; }
  (cd "$dst" && apt-get "${opts[@]}" source "$src_name=$src_version") >"$apt/source.log" 2>&1 ||
    { cat "$apt/source.log" >&2; exit 1; }
  echo "$src_name $src_version" >"$dst/fetched"
}

fetch_source
srcdir=$(echo "$top"/src/"$src_name"-*/source)
[ -f "$srcdir/configure" ] || { log "no ICU source in $top/src"; exit 1; }
native=$top/native/obj
cut_dat=$top/data/$(basename "$srcdir"/data/in/icudt*l.dat)

# ---- ICU's prebuilt data archive (the Debian source has no data sources to
# filter), cut to the items of cmake/icu-data.txt with ICU's icupkg.
cut_data() {
  local icupkg=$native/bin/icupkg out=$top/data
  rm -rf "$out" && mkdir -p "$out/items"
  grep -v '^[[:space:]]*\(#\|$\)' "$keep" >"$out/list.txt"
  "$icupkg" -x "$out/list.txt" -d "$out/items" "$srcdir/data/in/$(basename "$cut_dat")"
  # Fails when an item needs another that the list lacks (a converter's base
  # table, say).
  "$icupkg" -tl -s "$out/items" -a "$out/list.txt" new "$cut_dat"
}

# configure OBJ PREFIX [options...]: static libraries with the data linked in.
configure_icu() {
  local obj=$1 prefix=$2
  shift 2
  rm -rf "$obj" "$prefix" && mkdir -p "$obj"
  (cd "$obj" && CFLAGS="-O2" CXXFLAGS="-O2" "$srcdir/configure" --prefix="$prefix" \
     --enable-static --disable-shared --with-data-packaging=static \
     --disable-extras --disable-layoutex --disable-icuio --disable-tests --disable-samples \
     "$@") >"$obj/../configure.log" 2>&1 || { tail -40 "$obj/../configure.log" >&2; exit 1; }
  mkdir -p "$obj/lib" "$obj/bin"
}

make_icu() {
  local dir=$1 log=$top/$host_dir/make.log
  shift
  make -C "$dir" -j "$jobs" "$@" >>"$log" 2>&1 || { tail -40 "$log" >&2; exit 1; }
}

build_native() {
  local nstamp=$top/native/built nwant
  nwant="$src_name $src_version $inputs native"
  [ -f "$nstamp" ] && [ "$(cat "$nstamp")" = "$nwant" ] && return 0
  log "building ICU $src_version for this system in $top/native (about a minute, once)"
  host_dir=native
  rm -f "$nstamp" "$top/native/make.log"
  CC=gcc CXX=g++ configure_icu "$native" "$top/native/prefix"
  # ICU's tools first: icupkg cuts the data before the data library is made.
  for d in stubdata common i18n tools; do make_icu "$native/$d"; done
  cut_data
  make_icu "$native" ICUDATA_SOURCE_ARCHIVE="$cut_dat"
  make_icu "$native" ICUDATA_SOURCE_ARCHIVE="$cut_dat" install
  echo "$nwant" >"$nstamp"
}

build_native
if [ "$host" != native ]; then
  obj=$top/$host/obj
  log "cross-building ICU $src_version for $host in $top/$host (about a minute, once)"
  host_dir=$host
  rm -f "$stamp" "$top/$host/make.log"
  # mingw-w64's posix threads variant, as the program is built with.
  suffix=
  case $host in *-w64-mingw32) suffix=-posix ;; esac
  CC=$host-gcc$suffix CXX=$host-g++$suffix configure_icu "$obj" "$top/$host/prefix" \
    --host="$host" --with-cross-build="$native" --disable-tools
  make_icu "$obj" ICUDATA_SOURCE_ARCHIVE="$cut_dat"
  make_icu "$obj" ICUDATA_SOURCE_ARCHIVE="$cut_dat" install
  # For Windows, ICU installs the data library as bin/sicudt.a, leaving an
  # empty stand-in at lib/libsicudt.a.
  if [ -f "$top/$host/prefix/bin/sicudt.a" ]; then
    cp "$top/$host/prefix/bin/sicudt.a" "$top/$host/prefix/lib/libsicudt.a"
  fi
  echo "$want" >"$stamp"
fi
