#!/usr/bin/env bash
# Builds the libraries that Vantaloo links for 64-bit Windows, statically, from
# Debian's own sources, into one folder, and prints that folder.
#
#   libzmq       from the source package zeromq3
#   wxWidgets    from wxwidgets3.2: base and core only (the program's GUI), using
#   libpng       from libpng1.6, as Debian's wxWidgets source carries no PNG library
#   GoogleTest   from googletest, for the tests
#   zlib         Debian's libz-mingw-w64-dev; cppzmq, header-only: cppzmq-dev's headers
#
# The folder is cached outside the clone, named by a hash of what goes into it (the
# source versions that apt offers, the compilers, this script and the toolchain file),
# so a later run on the same machine finds it ready. Needs the deb-src entries that
# `./dev windows` adds, and the packages of its install list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
toolchain=$here/mingw-w64.cmake
triple=x86_64-w64-mingw32
sources=(zeromq3 libpng1.6 wxwidgets3.2 googletest)
jobs=$(nproc)

log() { echo "mingw-w64 dependencies: $*" >&2; }

source_versions() { # newest first
    apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -u -V -r
}

cache_key() {
    {
        for source in "${sources[@]}"; do echo "$source $(source_versions "$source" | tr '\n' ' ')"; done
        dpkg-query -W cppzmq-dev libz-mingw-w64-dev g++-mingw-w64-x86-64-posix cmake
        cat "$0" "$toolchain"
    } | sha256sum | cut -c1-16
}

# The newest version that the archive serves: a mirror may list a version whose
# files it does not (yet) hold.
fetch_source() {
    local source=$1 version
    for version in $(source_versions "$source"); do
        if apt-get source -qq "$source=$version" >"fetch-$source.log" 2>&1; then
            echo "$source $version" >>"$prefix/SOURCES"
            find . -maxdepth 1 -type d -name "$source-*" | head -1
            return 0
        fi
        log "$source $version could not be fetched, trying an older one"
    done
    cat "fetch-$source.log" >&2
    log "no version of $source could be fetched (are the deb-src entries there? run apt-get update)"
    return 1
}

# Configures, builds and installs one CMake project into the prefix; its output goes
# to a log that is shown only when a step fails.
cmake_install() {
    local name=$1 source_dir=$2; shift 2
    log "building $name"
    if ! { cmake -S "$source_dir" -B "build-$name" -G "Unix Makefiles" \
               -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVANTALOO_MINGW_PREFIX="$prefix" \
               -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
               -DBUILD_SHARED_LIBS=OFF "$@" \
           && nice -n 10 cmake --build "build-$name" -j "$jobs" \
           && cmake --install "build-$name"; } >"build-$name.log" 2>&1; then
        tail -n 40 "build-$name.log" >&2
        log "building $name failed; the whole log: $PWD/build-$name.log"
        return 1
    fi
}

cache=${XDG_CACHE_HOME:-$HOME/.cache}/vantaloo
prefix=$cache/mingw-$(cache_key)
if [ -f "$prefix/COMPLETE" ]; then
    echo "$prefix"
    exit 0
fi

started=$SECONDS
rm -rf "$prefix"
mkdir -p "$prefix/include"
# The sources and build folders go once the libraries are in place; a failed run
# leaves them for a look at its logs.
work=$(mktemp -d "$cache/work.XXXXXX")
cd "$work"
chmod 755 "$work" # apt's download user writes here when it can

zlib=/usr/$triple/lib/libz.a # the static one, not the DLL's import library
zlib_options=(-DZLIB_LIBRARY="$zlib" -DZLIB_INCLUDE_DIR=/usr/$triple/include)

libzmq_source=$(fetch_source zeromq3)
cmake_install libzmq "$libzmq_source" \
    -DBUILD_SHARED=OFF -DBUILD_STATIC=ON -DBUILD_TESTS=OFF -DWITH_PERF_TOOL=OFF -DWITH_DOCS=OFF \
    -DENABLE_CPACK=OFF -DENABLE_DRAFTS=OFF -DENABLE_WS=OFF -DWITH_LIBSODIUM=OFF \
    -DWITH_LIBBSD=OFF -DZMQ_HAVE_IPC=OFF -DZMQ_WIN32_WINNT=0x0A00

libpng_source=$(fetch_source libpng1.6)
cmake_install libpng "$libpng_source" "${zlib_options[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF

# Only base and core: every optional library off, and no picture format but PNG.
wxwidgets_source=$(fetch_source wxwidgets3.2)
cmake_install wxwidgets "$wxwidgets_source" "${zlib_options[@]}" \
    -DPNG_LIBRARY="$prefix/lib/libpng.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
    -DwxBUILD_SHARED=OFF -DwxBUILD_MONOLITHIC=OFF -DwxBUILD_SAMPLES=OFF -DwxBUILD_TESTS=OFF \
    -DwxBUILD_DEMOS=OFF -DwxBUILD_BENCHMARKS=OFF \
    -DwxUSE_LIBPNG=sys -DwxUSE_ZLIB=sys -DwxUSE_REGEX=builtin -DwxUSE_NANOSVG=builtin \
    -DwxUSE_LIBJPEG=OFF -DwxUSE_LIBTIFF=OFF -DwxUSE_EXPAT=OFF -DwxUSE_XML=OFF \
    -DwxUSE_SOCKETS=OFF -DwxUSE_PROTOCOL=OFF -DwxUSE_PROTOCOL_HTTP=OFF -DwxUSE_PROTOCOL_FTP=OFF \
    -DwxUSE_URL=OFF -DwxUSE_FS_INET=OFF -DwxUSE_WXHTML_HELP=OFF -DwxUSE_AUI=OFF -DwxUSE_HTML=OFF -DwxUSE_PROPGRID=OFF \
    -DwxUSE_RIBBON=OFF -DwxUSE_RICHTEXT=OFF -DwxUSE_WEBVIEW=OFF -DwxUSE_STC=OFF \
    -DwxUSE_XRC=OFF -DwxUSE_MEDIACTRL=OFF -DwxUSE_OPENGL=OFF -DwxUSE_DEBUGREPORT=OFF

googletest_source=$(fetch_source googletest)
cmake_install googletest "$googletest_source" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

cp /usr/include/zmq.hpp /usr/include/zmq_addon.hpp "$prefix/include/"
dpkg-query -W -f='cppzmq-dev ${Version}\n' cppzmq-dev >>"$prefix/SOURCES"

touch "$prefix/COMPLETE"
rm -rf "$work"
log "ready in $((SECONDS - started)) s: $prefix"
echo "$prefix"
