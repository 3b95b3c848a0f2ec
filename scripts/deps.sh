#!/usr/bin/env bash
# Installs whatever the build and the tests need and this machine lacks.
# Only missing packages are installed; the package lists are refreshed once,
# before the first install on a machine that never fetched them.
set -euo pipefail

packages=(cmake ninja-build g++ gcc libgtest-dev libgmock-dev libbenchmark-dev
          gcc-arm-none-eabi binutils-arm-none-eabi libnewlib-arm-none-eabi python3
          libsdl2-dev librcheevos-dev libstb-dev libcurl4-openssl-dev openssl tcc zlib1g-dev fonts-roboto-unhinted
          xvfb xauth libgl1-mesa-dri zenity xdotool x11-apps libgles2 libegl1 libegl-mesa0)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "deps: missing packages ${missing[*]} and not root (no sudo)" >&2; exit 1
  fi
fi
echo "deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! ls /var/lib/apt/lists/*_Packages >/dev/null 2>&1; then
  $sudo apt-get update -qq
fi
if ! $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
