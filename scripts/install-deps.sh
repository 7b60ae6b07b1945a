#!/usr/bin/env bash
# Installs every system package the build, the application and the tests need.
# Idempotent: only packages that dpkg does not report as installed are fetched.
# postgresql: the synchronisation suites run against FerretDB on SQLite and on a private
# PostgreSQL cluster that each test makes for itself (the package's own cluster is not used).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libboost-json1.81-dev libssl-dev libbrotli-dev libicu-dev
  libmongoc-dev libbson-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  xvfb xauth webkit2gtk-driver libxtst-dev dbus-daemon
  postgresql
  fonts-dejavu-core fonts-noto-color-emoji imagemagick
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

# The MongoDB-compatible server the synchronisation tests and benchmarks run against: FerretDB
# on its SQLite back end, built once from its Go module into the build folder. The module's
# version file is written before the build (its release builds make it from git), and nothing
# but the Go module proxy is reached. A binary that already reports this version is kept.
FERRETDB_VERSION=v1.24.2
build_dir="${ZELK_BUILD_DIR:-build}"
case "$build_dir" in /*) ;; *) build_dir="$(cd "$(dirname "$0")/.." && pwd)/$build_dir" ;; esac
ferretdb="$build_dir/ferretdb/bin/ferretdb"
if ! { [ -x "$ferretdb" ] && "$ferretdb" --version 2>/dev/null | grep -qx "version: $FERRETDB_VERSION"; }; then
  if ! command -v go >/dev/null 2>&1 && [ -x /usr/local/go/bin/go ]; then PATH="$PATH:/usr/local/go/bin"; fi
  if ! command -v go >/dev/null 2>&1; then
    echo "install-deps: Go 1.24 or newer is required to build FerretDB $FERRETDB_VERSION for the tests" >&2
    exit 1
  fi
  echo "install-deps: building FerretDB $FERRETDB_VERSION into $build_dir/ferretdb"
  export GOTOOLCHAIN=local GOFLAGS=-mod=mod
  module_dir=$(cd / && go mod download -json "github.com/FerretDB/FerretDB@$FERRETDB_VERSION" | sed -n 's/^[[:space:]]*"Dir": "\(.*\)",$/\1/p')
  if [ -z "$module_dir" ] || [ ! -d "$module_dir" ]; then
    echo "install-deps: could not fetch the FerretDB $FERRETDB_VERSION module" >&2
    exit 1
  fi
  src="$build_dir/ferretdb/src"
  rm -rf "$src"
  mkdir -p "$build_dir/ferretdb/bin"
  cp -r "$module_dir" "$src"
  chmod -R u+w "$src"
  echo "$FERRETDB_VERSION" > "$src/build/version/version.txt"
  (cd "$src" && go build -buildvcs=false -trimpath -o "$ferretdb.tmp" ./cmd/ferretdb)
  mv "$ferretdb.tmp" "$ferretdb"
  rm -rf "$src"
fi
