# Sourced by the scripts in tools/ and by .ci/run: the Debian packages each
# kind of build needs, and the one place that installs the missing ones.
#
# As root, vkr_need_packages runs `apt-get update` once per process tree and
# installs exactly the packages that are missing. As any other user it prints
# the one command to run and exits 1, since nothing can be installed for them.

# The compiler toolchain and CMake: enough for the library and the demo.
vkr_packages_build=(g++ cmake ninja-build)
# The test suites add GoogleTest.
vkr_packages_test=("${vkr_packages_build[@]}" libgtest-dev libgmock-dev)
# The fuzzer needs clang and its runtime, which brings libFuzzer.
vkr_packages_fuzz=("${vkr_packages_test[@]}" clang libclang-rt-14-dev)
# The benchmark peers come from the distribution.
vkr_packages_bench=("${vkr_packages_build[@]}" pkg-config libbullet-dev libboost-dev libfcl-dev libcgal-demo)
vkr_packages_format=(clang-format)

vkr_is_installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

vkr_need_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    vkr_is_installed "$pkg" || missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  if ((EUID != 0)); then
    echo "missing Debian packages; as root, run:" >&2
    echo "apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  echo "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # One update serves every later call, also from scripts this one starts.
  if [[ -z "${VKR_APT_UPDATED:-}" ]]; then
    apt-get update -qq
    export VKR_APT_UPDATED=1
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# How many compile and test jobs to run at once: VELKOR_JOBS, else every CPU.
vkr_jobs() {
  echo "${VELKOR_JOBS:-$(nproc)}"
}
