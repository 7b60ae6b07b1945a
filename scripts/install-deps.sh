#!/usr/bin/env bash
# Installs every system package the build, the application and the tests need.
# Idempotent: only packages that dpkg does not report as installed are fetched.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libboost-json1.81-dev libssl-dev libbrotli-dev libicu-dev
  libmongoc-dev libbson-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  xvfb xauth webkit2gtk-driver libxtst-dev dbus-daemon
  fonts-dejavu-core imagemagick
)

missing=()
# Node may come from another packaging than Debian's; only ask for it when absent.
if ! command -v npm >/dev/null 2>&1; then missing+=(nodejs npm); fi
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "install-deps: installing ${missing[*]}"
  $SUDO apt-get update -y
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The web build needs Node.js 20 or newer.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "install-deps: Node.js 20 or newer is required for the web build (found: $(node --version 2>/dev/null || echo none))" >&2
  exit 1
fi
