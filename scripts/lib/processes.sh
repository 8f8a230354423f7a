# Ending the processes a script started. Sourced by scripts/test and bench/soak (bash).

# wait_or_kill SECONDS TARGET...: waits up to SECONDS while any TARGET runs, then sends SIGKILL to
# what is left. A TARGET is what kill takes: a process id, or -PGID for a whole process group.
# Children are not collected: the caller waits for them.
wait_or_kill() {
  local seconds=$1 i target alive
  shift
  for i in $(seq 1 "$((seconds * 10))"); do
    alive=0
    for target in "$@"; do kill -0 -- "$target" 2>/dev/null && alive=1; done
    [ "$alive" = 1 ] || break
    sleep 0.1
  done
  for target in "$@"; do kill -KILL -- "$target" 2>/dev/null || true; done
}
