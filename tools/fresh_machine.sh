#!/usr/bin/env bash
# Tries the project as a new user would, on a brand-new Debian: makes a
# minimal bookworm root (the base system, git and CA certificates) from this
# machine's own apt sources, clones the current commit into it and runs the
# two Quick start commands there as root, after checking that a user who cannot
# install gets told which packages to install. With --ci it then runs the CI
# entry point. Reports each exit code and time; every log is kept.
#   tools/fresh_machine.sh [--ci] [--keep]
#     --ci    also run `CI=true bash .ci/run` in the fresh root
#     --keep  leave the root in place (its path is printed) instead of removing it
# Needs root (mmdebstrap, mounts, chroot) and network access to the mirrors.
# VELKOR_JOBS, when set, is passed on to bound the parallel jobs inside.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
source "$repo/tools/lib/packages.sh"

run_ci=false
keep=false
for arg in "$@"; do
  case $arg in
    --ci) run_ci=true ;;
    --keep) keep=true ;;
    *)
      echo "usage: $0 [--ci] [--keep]" >&2
      exit 2
      ;;
  esac
done
if ((EUID != 0)); then
  echo "$0 needs root: it builds a Debian root with mmdebstrap and chroots into it" >&2
  exit 1
fi
vkr_need_packages mmdebstrap

root=$(mktemp -d /var/tmp/velkor-fresh-root.XXXXXX)
# The root directory of the new system, which every user must be able to enter.
chmod 755 "$root"
logs=$(mktemp -d /var/tmp/velkor-fresh-logs.XXXXXX)
checkout=/srv/velkor_eng_misc
mounted=()

# Unmounts in reverse order; the root is removed only once nothing is mounted
# in it, and never across a file system boundary, so that the host's /dev and
# /proc stay untouched whatever happened before.
clean_up() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" || umount -l "${mounted[i]}" || true
  done
  if $keep; then
    echo "root kept in $root"
  elif ! grep -q " $root/" /proc/self/mounts; then
    rm -rf --one-file-system "$root"
  else
    echo "still mounted below $root; left in place" >&2
  fi
}
trap clean_up EXIT

host_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [[ -s $file ]] && echo "$file"
  done
}

make_root() {
  local sources
  mapfile -t sources < <(host_sources)
  mmdebstrap --variant=minbase --include=git,ca-certificates bookworm "$root" "${sources[@]}"
}

mount_into_root() {
  mount -t proc proc "$root/proc"
  mounted+=("$root/proc")
  mount -t sysfs sysfs "$root/sys"
  mounted+=("$root/sys")
  mount --bind /dev "$root/dev"
  mounted+=("$root/dev")
  # apt logs through a terminal of its own.
  mount --bind /dev/pts "$root/dev/pts"
  mounted+=("$root/dev/pts")
  # Name resolution for apt and git inside.
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
}

clone_into_root() {
  git -C "$repo" bundle create "$root/tmp/checkout.bundle" HEAD
  in_root root git -c advice.detachedHead=false clone -q /tmp/checkout.bundle "$checkout"
  rm "$root/tmp/checkout.bundle"
}

# Runs a command in the fresh root with a clean environment, as the given user.
in_root() {
  local user=$1
  shift
  chroot --userspec="$user" "$root" /usr/bin/env -i HOME=/tmp LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    ${VELKOR_JOBS:+VELKOR_JOBS=$VELKOR_JOBS} "$@"
}

results=()
failed=0

# Runs one step in the checkout, logs it and records its exit code and time.
step() {
  local name=$1 user=$2 command=$3 start rc=0
  echo "--- $name: $command"
  start=$(date +%s)
  in_root "$user" bash -c "cd $checkout && $command" >"$logs/$name.log" 2>&1 || rc=$?
  results+=("$(printf '%-22s exit %3d  %5d s' "$name" "$rc" $(($(date +%s) - start)))")
  if ((rc != 0)); then
    tail -n 20 "$logs/$name.log"
  fi
  return $rc
}

start=$(date +%s)
if ! make_root >"$logs/mmdebstrap.log" 2>&1; then
  tail -n 20 "$logs/mmdebstrap.log"
  exit 1
fi
results+=("$(printf '%-22s exit %3d  %5d s' mmdebstrap 0 $(($(date +%s) - start)))")
mount_into_root
clone_into_root

# Nothing is installed yet: a user without root must be told the one command.
if step unprivileged-test nobody:nogroup "bash tools/test.sh"; then
  echo "tools/test.sh succeeded without its packages" >&2
  failed=1
elif ! grep -q "^apt-get install -y --no-install-recommends " "$logs/unprivileged-test.log"; then
  echo "tools/test.sh did not print the apt-get install line" >&2
  failed=1
fi
step demo root "bash tools/demo.sh" || failed=1
step test root "bash tools/test.sh" || failed=1
if $run_ci; then
  step ci root "CI=true bash .ci/run" || failed=1
fi

echo
echo "fresh Debian bookworm root, commit $(git -C "$repo" rev-parse --short HEAD); logs in $logs"
printf '%s\n' "${results[@]}"
echo "(unprivileged-test must exit non-zero after printing the apt-get install line)"
exit $failed
