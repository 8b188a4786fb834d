# Shared by start and stop: where a server's files live and how to end a server.
# A server's state directory holds "server.dir" (its temporary directory: data, socket, log)
# and "server.pid"; the temporary directory is found again from there after a killed run.

korvel_db_log() { echo "mariadb fixture: $*" >&2; }

# The pids of every mariadbd whose data directory is under $1. The command line, not the pid
# file alone, decides: a pid from an earlier run may since belong to another program.
korvel_db_pids_of() {
  local dir="$1" f pid
  for f in /proc/[0-9]*/cmdline; do
    pid="${f#/proc/}"
    pid="${pid%/cmdline}"
    if tr '\0' '\n' <"$f" 2>/dev/null | grep -qxF -- "--datadir=$dir/data"; then
      echo "$pid"
    fi
  done
}

# Ends every server of the temporary directory $1: TERM, then KILL after a bounded wait.
korvel_db_kill_dir() {
  local dir="$1" pids waited=0
  pids="$(korvel_db_pids_of "$dir")"
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  while [ -n "$(korvel_db_pids_of "$dir")" ]; do
    if [ "$waited" -ge 300 ]; then
      korvel_db_log "server in $dir did not stop within 30 s, killing it"
      # shellcheck disable=SC2046
      kill -KILL $(korvel_db_pids_of "$dir") 2>/dev/null
      sleep 0.5
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
  [ -z "$(korvel_db_pids_of "$dir")" ]
}

# Stops the server recorded in state directory $1 and removes its files.
korvel_db_teardown() {
  local state="$1" dir=""
  [ -f "$state/server.dir" ] && dir="$(cat "$state/server.dir")"
  if [ -n "$dir" ]; then
    korvel_db_kill_dir "$dir" || { korvel_db_log "cannot stop the server in $dir"; return 1; }
    # Only ever remove what start created.
    case "$dir" in
      */korvel-mariadb.*) rm -rf -- "$dir" ;;
    esac
  fi
  rm -f -- "$state/server.dir" "$state/server.pid"
}
