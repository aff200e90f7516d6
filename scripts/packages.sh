# Shared by scripts/test and scripts/run-sample (sourced, not run): which
# Debian/Ubuntu packages the build needs, and installing the missing ones.
#
# need_packages PACKAGE…   installs what is missing when run as root (apt-get),
#                          else names it and the command that installs it and
#                          returns 1.

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

need_packages() {
  local missing=() p
  for p in "$@"; do installed "$p" || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    return
  fi
  echo "missing: ${missing[*]}" >&2
  echo "install them with:  sudo apt-get install ${missing[*]}" >&2
  return 1
}

# The clang runtime (sanitizers, libFuzzer) of the clang that is installed:
# libclang-rt-N-dev for clang N, as every current Debian and Ubuntu names it;
# the unversioned libclang-rt-dev where the release has no versioned one.
clang_runtime_package() {
  local major
  major=$(clang -dumpversion 2>/dev/null | cut -d. -f1)
  if [ -n "$major" ] && apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    echo "libclang-rt-$major-dev"
  else
    echo "libclang-rt-dev"
  fi
}

# What building the program needs.
BUILD_PACKAGES=(cmake ninja-build g++ libncurses-dev libsqlite3-dev)
# And what the tests need beyond it (clang and its runtime come separately:
# the runtime's name follows clang's version).
TEST_PACKAGES=(clang libgtest-dev libbenchmark-dev tmux locales groff-base dpkg-dev file less lintian)
# For the benchmarks alone (bench/archive_bench compares the archive search
# with rg); no test runs it.
BENCH_PACKAGES=(ripgrep)
