#!/usr/bin/env bash
# Puts beside the Windows programs what they need to run: the Qt plugins they load (platforms,
# SQLite driver, image formats, styles, SVG icons, TLS for the update), every DLL that the
# programs and plugins import, found in Qt's bin/ and mingw-w64's runtime (read with objdump,
# followed recursively; the system's own DLLs are left to Windows), and Qt's German texts.
# Usage: deploy.sh QT_PREFIX FOLDER PROGRAM.exe...
set -euo pipefail
qt="$1"
dest="$2"
shift 2
objdump=x86_64-w64-mingw32-objdump
search=("$qt/bin" /usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)
# qoffscreen: the program runs without a screen as well (tests, and a check after installing).
plugins=(platforms/qwindows.dll platforms/qoffscreen.dll styles/qwindowsvistastyle.dll
         sqldrivers/qsqlite.dll imageformats/qsvg.dll imageformats/qico.dll imageformats/qjpeg.dll
         imageformats/qgif.dll iconengines/qsvgicon.dll tls/qschannelbackend.dll
         tls/qcertonlybackend.dll)

todo=("$@")
for p in "${plugins[@]}"; do
    [ -f "$qt/plugins/$p" ] || { echo "deploy: Qt hat kein Plugin $p" >&2; exit 1; }
    mkdir -p "$dest/$(dirname "$p")"
    cp "$qt/plugins/$p" "$dest/$p"
    todo+=("$dest/$p")
done
declare -A seen
while [ ${#todo[@]} -gt 0 ]; do
    file=${todo[0]}
    todo=("${todo[@]:1}")
    for dll in $($objdump -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
        key=${dll,,}
        [ -n "${seen[$key]:-}" ] && continue
        seen[$key]=1
        for dir in "${search[@]}"; do
            [ -f "$dir/$dll" ] || continue
            cp "$dir/$dll" "$dest/"
            # mingw's runtime comes with its debugging information.
            [ "$dir" = "$qt/bin" ] || x86_64-w64-mingw32-strip --strip-unneeded "$dest/$dll"
            todo+=("$dest/$dll")
            break
        done
    done
done
# Qt's German texts (Debian's qt6-translations-l10n is of the same Qt version).
mkdir -p "$dest/translations"
for catalogue in qtbase qtserialport; do
    cp "/usr/share/qt6/translations/${catalogue}_de.qm" "$dest/translations/"
done
