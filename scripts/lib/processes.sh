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

# stop_processes SECONDS PID...: ends processes this script started in the background (jobs):
# SIGTERM to each one's process group where it leads one (timeout makes its own), else to the
# process alone; SIGKILL to what is left after SECONDS; then collects them. A process that has
# ended already is passed over. For the exit path, with "$(jobs -p)" among the PIDs, so that a job
# started just before an interrupt, whose process id was not yet recorded, is ended too.
stop_processes() {
  local seconds=$1 pid targets=()
  shift
  [ $# -gt 0 ] || return 0
  for pid in "$@"; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
    targets+=("-$pid" "$pid")
  done
  wait_or_kill "$seconds" "${targets[@]}"
  for pid in "$@"; do wait "$pid" 2>/dev/null || true; done
}
