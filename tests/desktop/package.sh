#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the .deb with CPack from the build tree, checks it with lintian and the
# desktop validators, installs it with dpkg, runs the installed program and
# removes it again. Needs root (CI runs as root); skipped otherwise, and when a
# softphone package is already installed here (it is not ours to replace).
#   package.sh BUILD_DIR
set -u
build=$1
SKIP=77
fail() { echo "FAIL: $*"; exit 1; }

[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package needs root"; exit $SKIP; }
if dpkg-query -W -f='${Status}' softphone 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP: a softphone package is installed already"; exit $SKIP
fi
for tool in cpack lintian desktop-file-validate appstreamcli dpkg-deb; do
    command -v $tool >/dev/null || fail "$tool is missing"
done

work=$(mktemp -d)
installed=no
cleanup() {
    [ $installed = yes ] && dpkg_locked --purge softphone >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

# dpkg refuses at once while apt or another dpkg holds its lock: wait for it.
dpkg_locked() {
    local out
    for _ in $(seq 120); do
        out=$(dpkg "$@" 2>&1) && { echo "$out"; return 0; }
        echo "$out" | grep -q 'lock' || { echo "$out"; return 1; }
        sleep 5
    done
    echo "$out"; return 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" >cpack.log 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/softphone_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || fail "no .deb was made"

# Dependencies come from the libraries the program links, and the certificate
# authorities a TLS server is checked against.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in liblinphone++10 libqt6widgets6 libqt6multimedia6 libqt6dbus6 libsecret-1-0 libasound2 ca-certificates; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib: $depends"
done

lintian --fail-on error,warning "$deb" || fail "lintian"

out=$(dpkg_locked -i "$deb") || { echo "$out"; fail "dpkg -i"; }
installed=yes
for f in /usr/bin/softphone /usr/share/softphone/ding.wav /usr/share/man/man1/softphone.1.gz \
         /usr/share/applications/com.quorvix.Softphone.desktop \
         /usr/share/metainfo/com.quorvix.Softphone.metainfo.xml \
         /usr/share/icons/hicolor/scalable/apps/com.quorvix.Softphone.svg \
         /usr/share/icons/hicolor/48x48/apps/com.quorvix.Softphone.png \
         /usr/share/icons/hicolor/128x128/apps/com.quorvix.Softphone.png \
         /usr/share/icons/hicolor/256x256/apps/com.quorvix.Softphone.png \
         /usr/share/doc/softphone/copyright; do
    [ -f "$f" ] || fail "$f was not installed"
done
file /usr/bin/softphone | grep -q ', stripped' || fail "the installed program is not stripped"
desktop-file-validate /usr/share/applications/com.quorvix.Softphone.desktop || fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/com.quorvix.Softphone.metainfo.xml || fail "appstreamcli"
grep -q '^MimeType=.*x-scheme-handler/tel;' /usr/share/applications/com.quorvix.Softphone.desktop || fail "no tel: handler"
# desktop-file-utils' trigger registers the link handlers with the desktop.
for scheme in sip sips tel callto; do
    grep -q "^x-scheme-handler/$scheme=.*com.quorvix.Softphone.desktop" /usr/share/applications/mimeinfo.cache \
        || fail "$scheme: links are not registered in mimeinfo.cache"
done
for size in 48 128 256; do
    python3 - "$size" <<'PY' || fail "icon of $size px has the wrong size"
import struct, sys
size = int(sys.argv[1])
with open(f"/usr/share/icons/hicolor/{size}x{size}/apps/com.quorvix.Softphone.png", "rb") as f:
    head = f.read(24)
sys.exit(0 if struct.unpack(">II", head[16:24]) == (size, size) else 1)
PY
done
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/softphone --version) || fail "--version"
[ "$version" = "softphone $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
man -l /usr/share/man/man1/softphone.1.gz >/dev/null 2>&1 || zcat /usr/share/man/man1/softphone.1.gz | grep -q '^.TH SOFTPHONE' \
    || fail "man page"

out=$(dpkg_locked --purge softphone) || { echo "$out"; fail "dpkg --purge"; }
installed=no
for f in /usr/bin/softphone /usr/share/softphone /usr/share/applications/com.quorvix.Softphone.desktop \
         /usr/share/icons/hicolor/48x48/apps/com.quorvix.Softphone.png /usr/share/doc/softphone; do
    [ ! -e "$f" ] || fail "$f is left after removal"
done
! grep -q 'com.quorvix.Softphone.desktop' /usr/share/applications/mimeinfo.cache 2>/dev/null \
    || fail "the link handlers are still registered after removal"
echo "PASS: $(basename "$deb") built, checked, installed and removed"
