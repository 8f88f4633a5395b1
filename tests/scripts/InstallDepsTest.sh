#!/usr/bin/env bash
# The dependency script on fake package tools: it waits while another
# installation holds the package lock, gives up after a while, and fails at
# once on any other error.
#
#   InstallDepsTest.sh <path of install-deps.sh>
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Every package is missing; apt-get answers as a held lock makes it answer for
# the first $LOCKED calls, in the language of the locale as gettext picks it,
# then as $OUTCOME says; sleep only counts.
cat > "$work/bin/dpkg-query" <<'FAKE'
#!/bin/sh
echo "unknown ok not-installed"
FAKE
cat > "$work/bin/apt-get" <<'FAKE'
#!/bin/sh
n=$(cat "$STATE/calls" 2>/dev/null || echo 0)
echo $((n + 1)) > "$STATE/calls"
if [ "$n" -lt "$LOCKED" ]; then
  lang=${LC_ALL:-${LC_MESSAGES:-${LANG:-C}}}
  if [ "$lang" != C ] && [ "$lang" != POSIX ] && [ -n "${LANGUAGE:-}" ]; then lang=$LANGUAGE; fi
  case $lang in
    de*)
      echo "E: Sperre /var/lib/apt/lists/lock konnte nicht erlangt werden. Sie wird von Prozess 4242 (apt-get) gehalten." >&2
      echo "E: Das Verzeichnis /var/lib/apt/lists/ kann nicht gesperrt werden." >&2 ;;
    *)
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2 ;;
  esac
  exit 100
fi
if [ "$OUTCOME" = broken ]; then
  echo "E: Unable to locate package fonts-none" >&2
  exit 100
fi
echo "$*" >> "$STATE/done"
FAKE
cat > "$work/bin/sleep" <<'FAKE'
#!/bin/sh
echo "$1" >> "$STATE/sleeps"
FAKE
cat > "$work/bin/sudo" <<'FAKE'
#!/bin/sh
exec "$@"
FAKE
chmod +x "$work/bin/"*

failures=0
# name | desktop language | calls that find the lock held | what apt-get does then | expected exit |
# expected sleeps | expected text
while IFS='|' read -r name desktop locked outcome want_rc want_sleeps want_text; do
  state="$work/$name"
  mkdir "$state"
  touch "$state/sleeps" "$state/done"
  output=$(PATH="$work/bin:$PATH" STATE="$state" LOCKED="$locked" OUTCOME="$outcome" \
    LANG="$desktop" LC_ALL="$desktop" LANGUAGE="${desktop%%.*}" bash "$script" 2>&1)
  rc=$?
  sleeps=$(wc -l < "$state/sleeps")
  if [ "$rc" -ne "$want_rc" ] || [ "$sleeps" -ne "$want_sleeps" ] || ! grep -q -e "$want_text" <<< "$output"; then
    echo "FAILED $name: exit $rc (wanted $want_rc), $sleeps waits (wanted $want_sleeps), output:"
    sed 's/^/    /' <<< "$output"
    failures=$((failures + 1))
  fi
  if [ "$want_rc" -eq 0 ] && ! grep -q -e '^install .*fonts-urw-base35' "$state/done"; then
    echo "FAILED $name: nothing installed"
    failures=$((failures + 1))
  fi
done <<'CASES'
free|C.UTF-8|0|ok|0|0|Installing:
held for three tries|C.UTF-8|3|ok|0|3|waiting for it to finish
held on a German desktop|de_DE.UTF-8|3|ok|0|3|waiting for it to finish
held for good|C.UTF-8|1000|ok|100|60|still held after 5 minutes
another error|C.UTF-8|0|broken|100|0|Unable to locate package
CASES
[ "$failures" -eq 0 ] && echo "all cases passed"
exit "$failures"
