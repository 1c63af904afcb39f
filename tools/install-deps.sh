#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building, running and testing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libbrotli-dev
  libcurl4-openssl-dev libpoppler-cpp-dev libgtest-dev libgmock-dev
  xvfb xauth dbus-x11 dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0 chromium curl
  poppler-utils qpdf openssl icc-profiles-free fonts-inter fonts-dejavu-core
  libxml2-utils default-jre-headless libsaxonhe-java clang-format-14 libreoffice-calc
  nodejs npm
)

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
# Node.js may come from elsewhere than apt; only ask apt for it when node is absent.
if command -v node >/dev/null 2>&1; then
  filtered=()
  for pkg in "${missing[@]}"; do
    [[ "$pkg" == nodejs || "$pkg" == npm ]] || filtered+=("$pkg")
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.install-stamp
if [[ ! -f "$stamp" || package-lock.json -nt "$stamp" || package.json -nt "$stamp" ]]; then
  npm ci --prefer-offline --no-audit --no-fund
  touch "$stamp"
fi
