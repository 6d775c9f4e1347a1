# Sourced by the desktop tests: waiting for a condition, and inside tests/support/with-gnome-shell, Halvex's
# desktop entry and what the test extension tells about and does in the shell (org.halvex.TestShell).

# The shell finds an application by its desktop entry, where a user's session looks for it (an entry whose
# program is not found is ignored); it reaches the shell a moment after it is written.
install_desktop_entry() {
  mkdir -p "$XDG_DATA_HOME/applications"
  sed "s|^Exec=.*|Exec=$1|" "$(dirname "${BASH_SOURCE[0]}")/../../../packaging/app.halvex.Halvex.desktop" \
    >"$XDG_DATA_HOME/applications/app.halvex.Halvex.desktop"
  app_known() { shell HasApp app.halvex.Halvex.desktop | grep -q true; }
  eventually app_known
}
shell() {
  gdbus call --session --dest org.gnome.Shell --object-path /org/halvex/TestShell \
    --method "org.halvex.TestShell.$1" "${@:2}"
}
# The JSON that Windows or Notifications returns.
listed() {
  shell "$1" | /usr/bin/python3 -c '
import ast, json, sys
print(json.dumps(json.loads(ast.literal_eval(sys.stdin.read().strip())[0])))'
}
# Whether a window titled Halvex is in the state that the Python expression on `w` gives.
window_is() {
  listed Windows | /usr/bin/python3 -c '
import json, sys
sys.exit(0 if any(w["title"] == "Halvex" and ('"$1"') for w in json.load(sys.stdin)) else 1)'
}
# The program's start-up waits, six times its own: a busy machine's slow first paint then does not bring up
# the recovery question, which would hold every reply.
export HX_TEST_STARTUP_WAIT_FACTOR=6
# The start-up log's lines that say start-up timed out, as the program writes them.
startup_timeout_lines=$(/usr/bin/python3 -c '
import re, sys
print("\n".join(re.findall(r"k(?:StartupCheck|Watchdog)LogLine =\s*\"([^\"]*)\"", open(sys.argv[1]).read())))' \
  "$(dirname "${BASH_SOURCE[0]}")/../../../app/src/shell/startup_recovery.h")
# Runs the command until it succeeds, for 15 seconds at the most. Ends the test at once when the program's
# start-up timed out, as nothing that needs the page can happen then.
eventually() {
  local timed_out
  for _ in $(seq 150); do
    "$@" && return 0
    if timed_out=$(grep -F -f <(printf '%s\n' "$startup_timeout_lines") \
      "$XDG_DATA_HOME/Halvex/diagnostics/webview-startup.log" 2>/dev/null); then
      echo "the program's start-up timed out (its log says \"$timed_out\"): the recovery question holds every reply" >&2
      exit 1
    fi
    sleep 0.1
  done
  return 1
}
