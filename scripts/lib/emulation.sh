# Running 32-bit x86 programs on a kernel that does not: user-mode emulation with Debian's
# qemu-user-static, registered for i386 ELF files through binfmt_misc. Sourced by scripts/setup,
# scripts/test and scripts/run (bash).
#
# TARVIK32_FORCE_EMULATION=1 tries the emulated path on a machine that runs 32-bit programs
# itself: the handler is then registered under a name of its own for the length of one command
# (scripts/test, scripts/run, or scripts/setup run alone) and removed when the last forced command
# ends, with binfmt_misc unmounted or disabled again where the command mounted or enabled it.
# qemu-user-static stays installed. Runs keep a list of themselves (emulation_run_begin), so that
# a forced and an unforced run never overlap: one waits for the other, since a handler that
# appears or goes in the middle of a run changes how its remaining programs start.

binfmt_dir=/proc/sys/fs/binfmt_misc
# The handler that makes up for a kernel without 32-bit support stays registered (until the
# next boot); a forced one is temporary.
emulation_entry=qemu-i386
forced_emulation_entry=tarvik32-forced-i386
qemu_i386=/usr/bin/qemu-i386-static
i386_execution="$(dirname "${BASH_SOURCE[0]}")/../../cmake/i386-execution"

emulation_forced() {
  case "${TARVIK32_FORCE_EMULATION:-}" in "" | 0 | no | false) return 1 ;; *) return 0 ;; esac
}

# Registers qemu-i386-static for i386 ELF executables and shared objects (the dynamic loader
# itself is one) under the name given. "F" opens the interpreter now, so the handler also serves
# programs started in other mount namespaces.
register_i386_emulation() {
  local name=$1 why=$2
  if [ "$(id -u)" != 0 ]; then
    echo "setup: $why, and setting up user-mode emulation for them needs root (binfmt_misc registration of qemu-i386-static)" >&2
    return 1
  fi
  if ! grep -qw binfmt_misc /proc/filesystems 2>/dev/null; then
    modprobe binfmt_misc >/dev/null 2>&1 || true
  fi
  if ! grep -qw binfmt_misc /proc/filesystems 2>/dev/null; then
    echo "setup: $why, and this kernel has no binfmt_misc to run them under user-mode emulation" >&2
    return 1
  fi
  if [ ! -e "$binfmt_dir/register" ]; then
    if ! mount -t binfmt_misc binfmt_misc "$binfmt_dir" >/dev/null 2>&1; then
      echo "setup: $why, and binfmt_misc cannot be mounted on $binfmt_dir for user-mode emulation" >&2
      return 1
    fi
    emulation_note_change "$name" mounted
  fi
  if [ ! -x "$qemu_i386" ]; then
    apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null 2>&1 || {
      apt-get update -qq && apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
    } || { echo "setup: $why, and qemu-user-static cannot be installed" >&2; return 1; }
  fi
  if [ "$(cat "$binfmt_dir/status")" != enabled ]; then
    echo 1 >"$binfmt_dir/status"
    emulation_note_change "$name" enabled
  fi
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  if ! printf '%s' ":$name:M::$magic:$mask:$qemu_i386:F" >"$binfmt_dir/register" 2>/dev/null; then
    echo "setup: $why, and binfmt_misc refused the registration of $qemu_i386" >&2
    return 1
  fi
  if ! /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
    echo "setup: $why, and they do not start under $qemu_i386 either" >&2
    unregister_i386_emulation "$name"
    return 1
  fi
}

unregister_i386_emulation() {
  [ -e "$binfmt_dir/$1" ] && echo -1 >"$binfmt_dir/$1"
  return 0
}

forced_emulation_registered() { [ -e "$binfmt_dir/$forced_emulation_entry" ]; }

# Makes sure that 32-bit x86 programs start, natively or emulated, and says in one line what it
# changed (nothing when all was in place). Called within a run (emulation_run_begin). The look and
# the registration are made under the lock of the runs: two runs that start together would
# otherwise both find no handler and both register one, and the second registration fails.
ensure_i386_execution() {
  if ! mkdir -p "$emulation_state" 2>/dev/null || [ ! -w "$emulation_state" ]; then
    ensure_i386_execution_unlocked
    return
  fi
  with_runs_lock 0 ensure_i386_execution_unlocked
}

ensure_i386_execution_unlocked() {
  local mode
  mode=$("$i386_execution")
  case "$mode" in
    native)
      if emulation_forced; then
        register_i386_emulation "$forced_emulation_entry" "emulation is forced (TARVIK32_FORCE_EMULATION)" || return 1
        echo "setup: 32-bit programs run under qemu-i386 for this run (forced by TARVIK32_FORCE_EMULATION)"
      fi ;;
    emulated*) ;;
    none)
      register_i386_emulation "$emulation_entry" "this kernel runs no 32-bit x86 programs" || return 1
      echo "setup: this kernel runs no 32-bit x86 programs: they now run under qemu-i386-static (binfmt_misc)" ;;
    *)
      echo "setup: cannot try 32-bit programs: /lib/ld-linux.so.2 is missing (libc6:i386)" >&2
      return 1 ;;
  esac
}

# The runs in progress: one line "PID KIND" each (KIND forced or plain) in $emulation_state/runs,
# read and written under the lock $emulation_state/lock. A run that ended without saying so (a
# killed one, or scripts/run, which becomes the proxy) drops out when its process is gone. What a
# forced registration changed besides the handler is noted in $emulation_state/changes.
emulation_state=${TARVIK32_EMULATION_STATE:-/run/tarvik32-emulation}

# with_runs_lock SECONDS COMMAND...: runs COMMAND under the lock of the runs. The lock is held on
# descriptor 7 of this shell alone: COMMAND and whatever it starts (apt-get, dpkg's scripts, the
# qemu probe) get no copy of it, so that nothing left running by them can hold the lock once this
# is done. With SECONDS 0 it waits for the lock as long as it takes; otherwise it gives up after
# SECONDS with status 75, COMMAND not run.
with_runs_lock() {
  local seconds=$1 status=0
  shift
  exec 7>>"$emulation_state/lock"
  if [ "$seconds" = 0 ]; then
    flock 7
  elif ! flock -w "$seconds" 7; then
    exec 7>&-
    return 75
  fi
  "$@" 7>&- || status=$?
  exec 7>&-
  return "$status"
}

emulation_note_change() {
  # Only the forced handler's changes are taken back; the permanent one's stay.
  [ "$1" = "$forced_emulation_entry" ] || return 0
  echo "$2" >>"$emulation_state/changes" 2>/dev/null || true
}

emulation_run_kind() { if emulation_forced; then echo forced; else echo plain; fi; }

# Prints the live runs of the list (pruning the others from it); run under the lock.
emulation_live_runs() {
  local runs="$emulation_state/runs" pid kind live=""
  [ -f "$runs" ] || return 0
  while read -r pid kind; do
    [ -n "$pid" ] || continue
    if kill -0 "$pid" 2>/dev/null; then live+="$pid $kind"$'\n'; fi
  done <"$runs"
  printf '%s' "$live" >"$runs"
  printf '%s' "$live"
}

# Removes the forced handler and takes back what its registration changed; run under the lock
# when no forced run is live.
emulation_undo_forced() {
  local said=0
  if forced_emulation_registered; then
    unregister_i386_emulation "$forced_emulation_entry"
    said=1
  fi
  if [ -f "$emulation_state/changes" ]; then
    if grep -qx enabled "$emulation_state/changes" && [ -e "$binfmt_dir/status" ]; then
      echo 0 >"$binfmt_dir/status" 2>/dev/null || true
    fi
    if grep -qx mounted "$emulation_state/changes"; then
      umount "$binfmt_dir" 2>/dev/null || true
    fi
    rm -f "$emulation_state/changes"
  fi
  if [ "$said" = 1 ]; then echo "setup: removed the forced emulation of 32-bit programs; they run natively again"; fi
}

# Enters this command into the list of runs (once per command: the scripts it starts inherit
# TARVIK32_EMULATION_RUN and do not enter again). A forced run waits while unforced runs are
# live, and the other way round; a forced handler that no live forced run owns is removed first.
# Without a writable state folder (not root) there is nothing to coordinate: forcing needs root.
emulation_run_begin() {
  emulation_run_owner=0
  [ -z "${TARVIK32_EMULATION_RUN:-}" ] || return 0
  export TARVIK32_EMULATION_RUN=$$
  mkdir -p "$emulation_state" 2>/dev/null && [ -w "$emulation_state" ] || return 0
  emulation_run_owner=1
  local kind other waited=0 live
  kind=$(emulation_run_kind)
  if [ "$kind" = forced ]; then other=plain; else other=forced; fi
  while :; do
    with_runs_lock 0 emulation_enter "$kind" "$other" && return 0
    live=$emulation_live
    if [ "$waited" = 0 ]; then
      echo "setup: waiting for the $other run(s) in progress to end (process $(grep " $other\$" <<<"$live" | cut -d' ' -f1 | paste -sd' ')): a forced and an unforced run cannot share the machine"
    fi
    if [ "$waited" -ge 3600 ]; then
      echo "setup: gave up waiting for the $other run(s) after $waited s" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

# Under the lock: enters this command into the list as a run of KIND, unless a run of the kind
# OTHER is live (then status 1, the live runs in $emulation_live).
emulation_enter() {
  local kind=$1 other=$2
  emulation_live=$(emulation_live_runs)
  if grep -q " $other\$" <<<"$emulation_live"; then return 1; fi
  if ! grep -q " forced\$" <<<"$emulation_live"; then emulation_undo_forced; fi
  echo "$$ $kind" >>"$emulation_state/runs"
  return 0
}

# Under the lock: takes this command out of the list; the last forced run removes the forced
# handler.
emulation_leave() {
  local live
  live=$(emulation_live_runs | grep -v "^$$ " || true)
  printf '%s' "${live:+$live$'\n'}" >"$emulation_state/runs"
  if ! grep -q " forced\$" <<<"$live"; then emulation_undo_forced; fi
}

# Takes this command out of the list. The wait for the lock is limited: the runs under it are short
# (the longest installs qemu-user-static). A run that could not take itself out stays listed until
# the next run finds its process gone, and that run also removes a forced handler no live run owns.
emulation_run_end_wait=300
emulation_run_end() {
  [ "${emulation_run_owner:-0}" = 1 ] || return 0
  emulation_run_owner=0
  local status=0
  with_runs_lock "$emulation_run_end_wait" emulation_leave || status=$?
  if [ "$status" = 75 ]; then
    echo "setup: the lock of the runs ($emulation_state/lock) was still held after $emulation_run_end_wait s;" \
      "this run stays listed in $emulation_state/runs (a forced handler stays registered) until the next run," \
      "which drops it and removes what no live run needs" >&2
  fi
  return 0
}
