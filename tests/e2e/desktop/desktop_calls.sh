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
# Runs the command until it succeeds, for 15 seconds at the most.
eventually() {
  for _ in $(seq 150); do "$@" && return 0; sleep 0.1; done
  return 1
}
