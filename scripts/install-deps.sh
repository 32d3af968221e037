#!/usr/bin/env bash
# Installs the Debian packages pelox builds and tests with, when any is
# missing.  When another package manager holds the apt or dpkg lock (an
# unattended upgrade, another install), it waits for it up to five minutes
# before it gives up with a message that names the lock.
set -euo pipefail
packages=(g++ cmake make libopenblas-dev libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libeigen3-dev libnlopt-dev libgraphviz-dev libxxhash-dev pkg-config
          clang-format sqlite3)
missing=()
for p in "${packages[@]}"; do
  # A package removed with its configuration left behind is still known to
  # dpkg, but not installed.
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

lock_wait=300  # seconds
retry_every=5  # seconds
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT

# The lock file an apt-get failure names, or nothing when it failed for
# another reason; and the process apt names as its holder.
held_lock() {
  sed -n -e 's/.*Could not get lock \(\/[^ ]*\)\. .*/\1/p' \
         -e 's/.*Unable to acquire the dpkg frontend lock (\([^)]*\)).*/\1/p' "$errors" | head -n 1
}
lock_holder() {
  grep -o 'held by process [0-9]* ([^)]*)' "$errors" | head -n 1 | sed 's/^held by //' || true
}

# Runs apt-get with these arguments as root; while it fails because another
# package manager holds a lock, runs it again every few seconds until
# lock_wait seconds have passed since the first try.
apt_get() {
  local started=$SECONDS announced="" lock holder
  while true; do
    # Passed through sudo, which drops most of the environment; apt's
    # messages are matched in English.
    if "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get "$@" 2>"$errors"; then
      cat "$errors" >&2
      return 0
    fi
    lock=$(held_lock)
    if [ -z "$lock" ]; then
      cat "$errors" >&2
      return 1
    fi
    holder=$(lock_holder)
    if [ $((SECONDS - started)) -ge "$lock_wait" ]; then
      echo "install-deps.sh: the package lock $lock is still held${holder:+ by $holder}" \
           "after $lock_wait seconds: another package manager (an automatic update, or" \
           "an install in another window) is running. Wait until it has finished, then" \
           "run this command again." >&2
      return 1
    fi
    if [ -z "$announced" ]; then
      echo "Waiting for the package lock $lock${holder:+, held by $holder}," \
           "up to $lock_wait seconds..." >&2
      announced=yes
    fi
    sleep "$retry_every"
  done
}

# Both wait in apt_get rather than in apt-get's own DPkg::Lock::Timeout,
# which covers the dpkg lock only and, quiet, says nothing while it waits.
apt_get update -qq
apt_get install -y -qq --no-install-recommends "${missing[@]}"
