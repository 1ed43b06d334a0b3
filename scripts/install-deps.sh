#!/usr/bin/env bash
# Installs the Debian packages Corvanta needs to build, run and test.
# The one list of packages lives here; only what is missing is installed.
set -euo pipefail

PACKAGES=(
  # toolchain (lld links the test programs; time and bc: scripts/build-figures.sh)
  g++ cmake ninja-build ccache lld pkg-config make time bc
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzz targets (`make fuzz`): clang and its libFuzzer and sanitizer runtimes
  clang libclang-rt-14-dev
  # application framework
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # web tabs: Qt WebEngine (widgets) and its helper process QtWebEngineProcess
  qt6-webengine-dev libqt6webenginewidgets6 libqt6webenginecore6-bin
  # the pictures of commands and buttons: a freedesktop icon theme (SVG), read through Qt's SVG
  # image and icon-engine plug-ins
  breeze-icon-theme libqt6svg6
  # one font everywhere, so widget tests measure text alike on every machine
  fonts-dejavu-core
  # the program's end-to-end test: a virtual X server and a tool that finds and types into its window;
  # the X protocol library through which the test closes a window as a window manager does
  xvfb xdotool libxcb1-dev
  # the window tests' screen reader: a private session bus through which at-spi2-core starts the
  # accessibility bus the program puts its windows on
  dbus-daemon at-spi2-core
  # sound: decoding, devices
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev portaudio19-dev
  # speech synthesis of spoken-text items, with its voice data
  libespeak-ng-dev espeak-ng-data
  # sound: a private PulseAudio null sink behind the ALSA default device in the device tests
  pulseaudio pulseaudio-utils libasound2-plugins
  # video: libVLC (loaded at run time; its header to build) with its base plug-ins
  libvlc-dev vlc-plugin-base
  # third-party tools that make test fixtures and encode
  ffmpeg sox lame flac
  # notepad: unrtf, a third-party RTF reader that reads the notes our RTF writer saves
  unrtf
  # printing: pdftotext reads back the PDF the print dialog writes (printing itself is QtPrintSupport)
  poppler-utils
  # time zones: the scheduler runs across the clock changes of Europe/Berlin and America/New_York
  tzdata
  # every locale compiled (tr_TR.UTF-8 among them): protocol words and searches under other locales
  locales-all
  # tags: TagLib, and the tools that make and check tagged fixtures
  libtag1-dev vorbis-tools opus-tools musepack-tools eyed3 id3v2 id3tool python3-mutagen kid3-cli
  # extended attributes: getfattr and setfattr check and plant the additional-information stream
  attr e2fsprogs
  # setpriv: the bus and instance tests start a peer as user nobody
  util-linux
  # loopback test servers (HTTP client); curl's tool is the HTTP benchmark's yardstick
  python3 openssl curl
  # remote-control server (cpp-httplib over OpenSSL); wrk loads it in the benchmark, ss shows its bindings
  libcpp-httplib-dev wrk iproute2
  # streaming: a private icecast2 the streaming tests send to; encoders lame, oggenc, opusenc, flac, ffmpeg above
  icecast2
  # databases, network, compression
  libsqlite3-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  # reports: settings backups (libzip, 7z archives; Info-ZIP's zip measured beside them), the
  # SMTP test server of the notifications
  libzip-dev p7zip-full zip python3-aiosmtpd python3-pyftpdlib python3-openssl
  # library database: the sqlite3 program (test fixtures), ICU (collation, accent-insensitive
  # search), MariaDB Connector/C, and a MariaDB server the tests start privately
  sqlite3 libicu-dev libmariadb-dev mariadb-server mariadb-client
  # loudness (EBU R128) and tempo measurement; soundstretch is the tempo tests' yardstick
  libebur128-dev libsoundtouch-dev soundstretch
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The tests start their own MariaDB server; the system's service, when this install started
# it, is stopped and kept from starting at boot so that it holds no port or socket.
for p in "${missing[@]}"; do
  if [ "$p" = icecast2 ]; then
    # The streaming tests start their own icecast2; the system's service keeps no port.
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now icecast2 >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/icecast2 ]; then
      $SUDO /etc/init.d/icecast2 stop >/dev/null 2>&1 || true
      $SUDO update-rc.d icecast2 disable >/dev/null 2>&1 || true
    fi
  fi
  if [ "$p" = mariadb-server ]; then
    if command -v systemctl >/dev/null 2>&1 && [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now mariadb >/dev/null 2>&1 || true
    elif [ -x /etc/init.d/mariadb ]; then
      $SUDO /etc/init.d/mariadb stop >/dev/null 2>&1 || true
      $SUDO update-rc.d mariadb disable >/dev/null 2>&1 || true
    fi
  fi
done
