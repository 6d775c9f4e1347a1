#!/usr/bin/python3
"""The page as a screen reader meets it, over AT-SPI: listens for what would be spoken and answers queries.

Started before the program, since WebKit sends accessibility events only while some client listens. Reads
one JSON command per line on standard input and answers each with one JSON line on standard output:
  {"cmd": "ready"}                                  -> {"ok": true} once the listeners are registered
  {"cmd": "find", "role": R, "name": N}             -> {"found": bool, "states": [...], "actions": [...],
                                                        "selectedChildren": names, or null without selection}
  {"cmd": "press", "role": R, "name": N, "waitMs": W}
      waits up to W ms for the object to appear, then does its first action at once (which also focuses it)
                                                    -> {"pressed": bool, "waitedMs": n, "statesBefore": [...],
                                                        "atMs": when it was pressed, on the events' clock}
  {"cmd": "events", "since": K}                     -> {"events": [...], "next": n}, events K onwards:
      {"kind": "added", "text": ..., "atMs": ...} for a child added under a live region or alert (what is
      announced), {"kind": "focused", "role": ..., "name": ..., "atMs": ...} for an object that took the focus.
"""
import json
import sys
import time

import pyatspi
from gi.repository import GLib

APP_NAME = "halvex"
events = []


def now_ms():
    return int(time.monotonic() * 1000)


def text_of(accessible):
    """Everything a screen reader would read out of an object and its descendants."""
    try:
        parts = []
        try:
            text = accessible.queryText()
            parts.append(text.getText(0, -1))
        except NotImplementedError:
            parts.append(accessible.name or "")
        if not "".join(parts).strip():
            for child in accessible:
                if child is not None:
                    parts.append(text_of(child))
        return " ".join(p for p in parts if p).replace("\ufffc", "").strip()
    except Exception:  # an object gone meanwhile reads as nothing
        return ""


def live_container(accessible):
    """Whether the object or an ancestor is a live region or an alert."""
    hops = 0
    while accessible is not None and hops < 30:
        try:
            attributes = dict(a.split(":", 1) for a in accessible.getAttributes() if ":" in a)
            if attributes.get("container-live", "off") != "off" or attributes.get("live", "off") != "off":
                return True
            if accessible.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_NOTIFICATION):
                return True
            accessible = accessible.parent
        except Exception:
            return False
        hops += 1
    return False


def on_children_changed(event):
    if not event.type.endswith(":add") or event.any_data is None:
        return
    if live_container(event.source):
        events.append({"kind": "added", "text": text_of(event.any_data), "atMs": now_ms()})


def on_focus(event):
    if event.detail1 != 1:
        return
    try:
        events.append({"kind": "focused", "role": event.source.getRoleName(), "name": event.source.name or "",
                       "atMs": now_ms()})
    except Exception:
        pass


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and (app.name or "").startswith(APP_NAME):
            return app
    return None


def find(role, name):
    app = application()
    if app is None:
        return None
    return pyatspi.findDescendant(app, lambda a: a is not None and a.getRoleName() == role and a.name == name)


def describe(found):
    states = [pyatspi.stateToString(s) for s in found.getState().getStates()]
    try:
        action = found.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    try:
        selection = found.querySelection()
        chosen = [selection.getSelectedChild(i).name for i in range(selection.nSelectedChildren)]
    except NotImplementedError:
        chosen = None
    return {"found": True, "states": states, "actions": actions, "selectedChildren": chosen}


def answer(command):
    kind = command.get("cmd")
    if kind == "ready":
        return {"ok": True}
    if kind == "find":
        found = find(command["role"], command["name"])
        return describe(found) if found is not None else {"found": False}
    if kind == "press":
        started = time.monotonic()
        limit = command.get("waitMs", 10000) / 1000
        while True:
            found = find(command["role"], command["name"])
            if found is not None:
                before = describe(found)["states"]
                found.queryAction().doAction(0)
                return {"pressed": True, "waitedMs": int((time.monotonic() - started) * 1000), "statesBefore": before,
                        "atMs": now_ms()}
            if time.monotonic() - started > limit:
                return {"pressed": False, "waitedMs": int((time.monotonic() - started) * 1000)}
            time.sleep(0.01)
    if kind == "events":
        since = command.get("since", 0)
        return {"events": events[since:], "next": len(events)}
    return {"error": "unknown command"}


def on_input(channel, condition):
    line = sys.stdin.readline()
    if not line:
        pyatspi.Registry.stop()
        return False
    try:
        reply = answer(json.loads(line))
    except Exception as error:  # a query that failed is the test's to report
        reply = {"error": str(error)}
    sys.stdout.write(json.dumps(reply) + "\n")
    sys.stdout.flush()
    return True


pyatspi.Registry.registerEventListener(on_children_changed, "object:children-changed")
pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
pyatspi.Registry.start()
