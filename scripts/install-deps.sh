#!/usr/bin/env bash
# Installs the Debian 12 packages that kvpl3 needs to build, test and run.
# Only what is missing is installed; root (or sudo) is needed for that.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  # The Debian package: dpkg-shlibdeps finds its library dependencies; the
  # test of the command's bash completion runs it with bash-completion.
  dpkg-dev bash-completion
  libsqlite3-dev sqlite3 python3
  libpq-dev postgresql
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev libfmt-dev
  libcsv-dev
  # Accounts of the web process: argon2id password hashes and tokens.
  libsodium-dev
  # kvpl3 servir: the HTTP server, with TLS through OpenSSL.
  libcpp-httplib-dev libssl-dev
  # kvpl3 exportar: workbooks and JSON; its test reads the workbook back.
  libxlsxwriter-dev nlohmann-json3-dev python3-openpyxl
  libcairo2-dev libpango1.0-dev libuemf-dev libwmf-bin poppler-utils
  # libwmf finds its fonts only in fonts-urw-base35, a mere recommendation
  # of its package, which --no-install-recommends leaves out.
  fonts-liberation fonts-urw-base35 fontconfig cups-client
  # The browser test of the web page: headless chromium driven by selenium.
  chromium chromium-driver python3-selenium
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Instalando: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
