# Sourced by scripts/run and scripts/test: installs what the build needs on Debian 12, then builds.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

PACKAGES=(
  cmake ninja-build g++ pkg-config ccache
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev libavfilter-dev
  libsdl2-dev libcairo2-dev libpango1.0-dev fonts-dejavu-core
  libplist-dev libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev libcli11-dev liblitehtml-dev libgmime-3.0-dev libjpeg62-turbo-dev
  libaubio-dev libfftw3-dev
  ffmpeg atomicparsley xvfb xauth python3
  desktop-file-utils appstream dpkg-dev file xdg-user-dirs lintian
  dbus-daemon python3-mutagen mediainfo libimage-exiftool-perl gstreamer1.0-tools gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-libav
  fluidsynth fluid-soundfont-gm python3-numpy
  e2fsprogs util-linux mount
  libatk1.0-dev libatk-bridge2.0-dev at-spi2-core python3-pyatspi
)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}

# Checkouts share the compiler cache: ccache hashes paths inside the checkout relative to it, and
# leaves the build folder out of the hash of units compiled with debug information.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# build DIR [extra cmake args...]
build_tree() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}
