#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Quiet and quick when everything is present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format ccache
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins libqt6svg6-dev
  qt6-networkauth-dev qtkeychain-qt6-dev
  libgmime-3.0-dev libcurl4-openssl-dev libssl-dev
  libgtest-dev libgmock-dev
  libsqlite3-dev
  openssl ca-certificates
  dovecot-core dovecot-pop3d
  postfix
  python3 python3-aiosmtpd python3-dbfread python3-dbf
  fonts-dejavu-core
  desktop-file-utils
  mpop msmtp eatmydata time curl
  mailutils-pop3d
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -ne 0 ]]; then
  sudo=sudo
else
  sudo=
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Postfix is installed without a configuration of its own, so that no system mail service is
# set up or started; the tests run their own instance from a private configuration.
echo "postfix postfix/main_mailer_type select No configuration" | $sudo debconf-set-selections
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
# Dovecot's package scripts try to start the system service; the tests start their own instances.
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "install-deps: done"
