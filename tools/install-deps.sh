#!/bin/bash
# Installs the Debian packages the build, the tests and the demo need.
# Runs apt-get only when something is missing; uses sudo when not root.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcups2-dev cups-daemon cups-client
  cups cups-core-drivers cups-filters cups-filters-core-drivers ghostscript poppler-utils
  fonts-dejavu-core fonts-ipafont-gothic
  tcl8.6-dev libexpat1-dev libplist-dev uuid-dev libxml2-utils
  libavahi-client-dev avahi-daemon avahi-utils dbus
  openjdk-17-jdk-headless libx11-dev xvfb xauth
  openjdk-17-jre openbox
  libgtk-3-dev xdotool imagemagick x11-utils mousepad geany evince firefox-esr chromium
  libreoffice-writer gtk-4-examples
  python3 iproute2 util-linux
  locales
  dpkg-dev debhelper lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
