# Running 32-bit x86 programs on a kernel that does not: user-mode emulation with Debian's
# qemu-user-static, registered for i386 ELF files through binfmt_misc. Sourced by scripts/setup,
# scripts/test and scripts/run (bash).
#
# TARVIK32_FORCE_EMULATION=1 tries the emulated path on a machine that runs 32-bit programs
# itself: the handler is then registered under a name of its own for the length of one run and
# removed again by the script that registered it, so that a later unforced run is native again.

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
  if [ ! -e "$binfmt_dir/register" ] &&
     ! mount -t binfmt_misc binfmt_misc "$binfmt_dir" >/dev/null 2>&1; then
    echo "setup: $why, and binfmt_misc cannot be mounted on $binfmt_dir for user-mode emulation" >&2
    return 1
  fi
  if [ ! -x "$qemu_i386" ]; then
    apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null 2>&1 || {
      apt-get update -qq && apt-get install -y -qq --no-install-recommends qemu-user-static >/dev/null
    } || { echo "setup: $why, and qemu-user-static cannot be installed" >&2; return 1; }
  fi
  [ "$(cat "$binfmt_dir/status")" = enabled ] || echo 1 >"$binfmt_dir/status"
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
# changed (nothing when all was in place).
ensure_i386_execution() {
  if ! emulation_forced && forced_emulation_registered; then
    unregister_i386_emulation "$forced_emulation_entry"
    echo "setup: removed the forced emulation of 32-bit programs that an earlier run left behind"
  fi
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

# For the scripts that run setup: remember whether a forced handler was there before, and remove
# it when this run was the one that registered it.
forced_emulation_begin() {
  forced_emulation_was_registered=0
  if forced_emulation_registered; then forced_emulation_was_registered=1; fi
}
forced_emulation_end() {
  if emulation_forced && [ "${forced_emulation_was_registered:-1}" = 0 ] && forced_emulation_registered; then
    unregister_i386_emulation "$forced_emulation_entry"
    echo "setup: removed the forced emulation of 32-bit programs; they run natively again"
  fi
}
