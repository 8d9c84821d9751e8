#!/usr/bin/env bash
# Builds vtk290 for 64-bit Windows on Debian 12 with mingw-w64, and makes its installer and a
# portable zip:
#   build-win/vtk290-<version>-win64-setup.exe   NSIS installer (program folder, Start menu,
#                                                uninstaller), for the user alone, no admin rights
#   build-win/vtk290-<version>-win64.zip         the same folder to unpack anywhere
# The cross-built Qt comes from ../shared/windows/qt6-mingw-6.4.2-x86_64.tar.xz beside the
# project (its checksum checked) into /opt/qt6-mingw; without that archive it is built once from
# source with ../shared/windows/cross-qt.sh (about an hour on two cores) and kept there.
# Environment: BUILD_DIR_WIN (build-win), VTK290_WIN_QT (/opt/qt6-mingw), VTK290_WIN_SHARED
# (../shared/windows), VTK290_WIN_TESTS=1 also builds the tests that run under wine.
# Further arguments go to CMake's configuration (e.g. -DCMAKE_CXX_COMPILER_LAUNCHER=ccache).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR_WIN:-$root/build-win}"
qt="${VTK290_WIN_QT:-/opt/qt6-mingw}"
shared="${VTK290_WIN_SHARED:-$root/../shared/windows}"
archive="qt6-mingw-6.4.2-x86_64.tar.xz"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
say() { echo "== $*"; }

# 1. What the build needs from Debian: the Linux build's packages (its makemanual makes the
# manual, Qt's German texts come from qt6-translations-l10n), mingw-w64, NSIS, zip.
"$root/scripts/install-deps.sh" g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
    binutils-mingw-w64-x86-64 nsis zip ninja-build

# 2. Qt for Windows.
if [ ! -f "$qt/lib/cmake/Qt6/qt.toolchain.cmake" ]; then
    if [ -f "$shared/$archive" ]; then
        say "Qt für Windows aus $shared/$archive"
        (cd "$shared" && grep " $archive\$" SHA256SUMS | sha256sum -c --quiet -)
        $sudo mkdir -p "$(dirname "$qt")"
        $sudo tar -C "$(dirname "$qt")" -xJf "$shared/$archive"
        [ "$(basename "$qt")" = qt6-mingw ] || $sudo mv "$(dirname "$qt")/qt6-mingw" "$qt"
    elif [ -x "$shared/cross-qt.sh" ]; then
        say "Qt für Windows wird einmal aus den Quellen gebaut (auf zwei Kernen etwa eine Stunde)"
        start=$(date +%s)
        $sudo env PREFIX="$qt" "$shared/cross-qt.sh" sqlite qtbase qtserialport qtsvg qtcharts strip
        say "Qt für Windows gebaut in $(( ($(date +%s) - start) / 60 )) min, bleibt in $qt"
    else
        echo "Weder $shared/$archive noch $shared/cross-qt.sh gefunden." >&2
        exit 1
    fi
fi

# 3. The manual, made by the Linux build's makemanual (built alone when it is missing).
makemanual="$root/build/tools/makemanual/makemanual"
if [ ! -x "$makemanual" ]; then
    host="$build/host"
    cmake -S "$root" -B "$host" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$host" --target makemanual -j"$(nproc)" >/dev/null
    makemanual="$host/tools/makemanual/makemanual"
fi
manual="$build/KT290 Bedienungsanleitung.pdf"
mkdir -p "$build"
QT_QPA_PLATFORM=offscreen "$makemanual" "$root/docs/bedienungsanleitung.html" "$manual"

# 4. The programs (and the wine tests).
say "Windows-Build in $build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DBUILD_TESTING="$([ "${VTK290_WIN_TESTS:-0}" = 1 ] && echo ON || echo OFF)" \
    -DVTK290_MANUAL_PDF="$manual" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# 5. The program folder: the programs, the manual, Qt's DLLs and plugins, mingw's runtime and
# Qt's German texts.
stage="$build/stage/vtk290"
rm -rf "$build/stage"
cmake --install "$build" --prefix "$stage" --strip >/dev/null
"$root/scripts/windows/deploy.sh" "$qt" "$stage" "$stage/vtk290.exe" "$stage/vtk290-cli.exe"
# The wine tests run in a copy of the program folder, beside the programs.
if [ "${VTK290_WIN_TESTS:-0}" = 1 ]; then
    cp -r "$stage" "$build/stage/tests"
    cmake --install "$build" --prefix "$build/stage/tests" --component wine_tests >/dev/null
    mv "$build/stage/tests/tests/"*.exe "$build/stage/tests/"
    rmdir "$build/stage/tests/tests"
    "$root/scripts/windows/deploy.sh" "$qt" "$build/stage/tests" "$build/stage/tests/"tst_*.exe
fi

# 6. The portable zip and the installer.
zip="$build/vtk290-$version-win64.zip"
rm -f "$zip"
(cd "$build/stage" && zip -qr -9 "$zip" vtk290)
setup="$build/vtk290-$version-win64-setup.exe"
# The installer's list of files, so that the uninstaller removes exactly those.
(
    cd "$stage"
    find . -type f | sort | sed -e 's|^\./||' -e 's|/|\\|g' \
        | sed 's|.*|  Delete "$INSTDIR\\&"|' >"$build/stage/delete.nsh"
    find . -type d | sort -r | sed -e 's|^\./\?||' -e '/^$/d' -e 's|/|\\|g' \
        | sed 's|.*|  RMDir "$INSTDIR\\&"|' >"$build/stage/rmdir.nsh"
)
makensis -V2 -DVERSION="$version" -DSTAGE="$build/stage" -DOUTFILE="$setup" \
    "$root/packaging/windows/vtk290.nsi"
say "$(basename "$setup") ($(du -h "$setup" | cut -f1)) und $(basename "$zip") ($(du -h "$zip" | cut -f1)) in $build"
