# Shared by start and stop: where a server's files live and how to end a server.
# A server's state directory holds "server.dir" (its temporary directory: data, socket, log)
# and "server.pid"; the temporary directory is found again from there after a killed run.

korvel_db_log() { echo "mariadb fixture: $*" >&2; }

# Whether process $1 runs; a zombie (a server of ours that died, not yet reaped) does not.
korvel_db_alive() {
  local pid_ comm state rest
  read -r pid_ comm state rest 2>/dev/null <"/proc/$1/stat" || return 1
  [ "$state" != Z ]
}

# The pids of every mariadbd whose data directory is $1/data. The command line, not the pid
# file, decides: a pid from an earlier run may since belong to another program.
korvel_db_pids_of() {
  local want="--datadir=$1/data" pid arg
  for pid in $(pgrep -f -- "--datadir=" 2>/dev/null); do
    while IFS= read -r -d '' arg; do
      if [ "$arg" = "$want" ]; then
        echo "$pid"
        break
      fi
    done 2>/dev/null <"/proc/$pid/cmdline"
  done
}

# Ends every server of the temporary directory $1: TERM, then KILL after a bounded wait.
korvel_db_kill_dir() {
  local dir="$1" pids pid alive i
  pids="$(korvel_db_pids_of "$dir")"
  [ -n "$pids" ] || return 0
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null
  for i in $(seq 300); do
    alive=""
    for pid in $pids; do
      korvel_db_alive "$pid" && alive="$alive $pid"
    done
    [ -n "$alive" ] || return 0
    sleep 0.1
  done
  korvel_db_log "server in $dir did not stop within 30 s, killing it"
  # shellcheck disable=SC2086
  kill -KILL $alive 2>/dev/null
  sleep 0.5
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
