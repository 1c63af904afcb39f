#!/usr/bin/python3
"""Reads the window of the test host as assistive technology does, over AT-SPI.

  read_accessibility.py address
      prints the address of the accessibility bus of the session bus in DBUS_SESSION_BUS_ADDRESS,
      once the registry on it runs.
  read_accessibility.py read STEPS_FILE HOST_OUTPUT_FILE
      follows the steps and prints one JSON report.

Each step (a JSON list in STEPS_FILE) has:
  "view": the name of the figures the page prints for it ("EVENT figures {"view": ..., "pairs": ...}"
          in HOST_OUTPUT_FILE, [label, value] pairs as the screen shows them);
  "open": [role, name] pairs activated in turn first, as a user of a screen reader does (the first
          node of that role whose name is the name; a "…" in it stands for any text);
  "fields": [name, unit] pairs: an entry of that name whose name or description holds the unit.
Every wait polls with a generous time-out, never a fixed pause. The report names, per view, the
pairs found nowhere in the tree ("missing") and the fields without their unit; it ends at the
first view that lacks one.
"""
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

TIMEOUT_S = 120
POLL_S = 0.2


def bus_address():
    """The accessibility bus's address, once its registry runs (a window started before it would
    give up on it on a loaded machine)."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    answer = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                           GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NONE, TIMEOUT_S * 1000, None)
    address = answer.unpack()[0]
    flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
    a11y = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "StartServiceByName",
                   GLib.Variant("(su)", ("org.a11y.atspi.Registry", 0)), GLib.VariantType.new("(u)"),
                   Gio.DBusCallFlags.NONE, TIMEOUT_S * 1000, None)

    def owned():
        reply = a11y.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                               GLib.VariantType.new("(b)"), Gio.DBusCallFlags.NONE, TIMEOUT_S * 1000, None)
        return reply.unpack()[0]
    until(owned, "Registry der Barrierefreiheit")
    return address


def plain(text):
    """Runs of blanks (also non-breaking ones) as one blank."""
    return " ".join((text or "").replace("\u00a0", " ").replace("\u202f", " ").split())


def node_text(node):
    try:
        text = node.get_text_iface()
        if text is None:
            return ""
        return text.get_text(0, text.get_character_count()).replace("\ufffc", " ")
    except GLib.Error:
        return ""


def walk(node, depth=0):
    """Every node under node (itself included), depth first; nodes that went away are skipped."""
    if node is None or depth > 200:
        return
    yield node
    try:
        count = node.get_child_count()
    except GLib.Error:
        return
    for index in range(count):
        try:
            child = node.get_child_at_index(index)
        except GLib.Error:
            continue
        yield from walk(child, depth + 1)


def document():
    """The web document of the test host's window, or None."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        try:
            if app is None or not app.get_name().startswith("zantor_test_host"):
                continue
        except GLib.Error:
            continue
        for node in walk(app):
            try:
                if node.get_role() == Atspi.Role.DOCUMENT_WEB:
                    return node
            except GLib.Error:
                continue
    return None


def until(check, what):
    """The first true answer of check, polled until the time-out (then an error naming what)."""
    end = time.monotonic() + TIMEOUT_S
    while True:
        try:
            value = check()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise TimeoutError(what)
        time.sleep(POLL_S)


def name_matches(node, role, name):
    if node.get_role_name() != role:
        return False
    own = plain(node.get_name())
    if "…" not in name:
        return own == name
    first, last = name.split("…", 1)
    return len(own) >= len(first) + len(last) and own.startswith(first) and own.endswith(last)


def find(role, name):
    root = document()
    if root is None:
        return None
    for node in walk(root):
        try:
            if name_matches(node, role, name):
                return node
        except GLib.Error:
            continue
    return None


def names_of(role):
    root = document()
    found = []
    for node in walk(root) if root else []:
        try:
            if node.get_role_name() == role:
                found.append(plain(node.get_name()))
        except GLib.Error:
            continue
    return found


def activate(role, name):
    try:
        node = until(lambda: find(role, name), f"{role} „{name}“")
    except TimeoutError as error:
        raise TimeoutError(f"{error}; da sind: {names_of(role)[:60]}") from None
    action = until(lambda: node.get_action_iface(), f"Aktion von {role} „{name}“")
    if until(lambda: action.get_n_actions() > 0 or "none", f"Aktionen von {role} „{name}“") == "none":
        raise RuntimeError(f"{role} „{name}“ hat keine Aktion")
    try:
        action.do_action(0)
    except GLib.Error:
        # A busy window may answer late; the next step waits for what the action shows.
        pass


def said(node):
    """What a screen reader says for the node: its name, its description and its own text."""
    return [plain(node.get_name()), plain(node.get_description()), plain(node_text(node))]


def holds(text, label, value):
    at = text.find(label)
    return at >= 0 and value in text[at + len(label):]


def missing_pairs(pairs):
    """The pairs no node reads with its label before its value; None while the document is away."""
    root = document()
    if root is None:
        return None
    texts = []
    for node in walk(root):
        try:
            texts.extend(t for t in said(node) if t)
        except GLib.Error:
            continue
    return [[label, value] for label, value in pairs if not any(holds(t, label, value) for t in texts)]


def fields_without_unit(fields):
    root = document()
    if root is None:
        return None
    entries = []
    for node in walk(root):
        try:
            if node.get_role_name() in ("entry", "spin button", "text"):
                entries.append((plain(node.get_name()), plain(node.get_description())))
        except GLib.Error:
            continue
    lacking = []
    for name, unit in fields:
        named = [e for e in entries if e[0] == name or e[0].startswith(name + " ")]
        if not named or not any(unit in e[0][len(name):] or unit in e[1] for e in named):
            lacking.append([name, unit, named])
    return lacking


def figures_of(view, output_file):
    """The pairs the page printed for the view, once it has printed them."""
    def read():
        with open(output_file, encoding="utf-8") as out:
            for line in out:
                if line.startswith("EVENT figures "):
                    entry = json.loads(line[len("EVENT figures "):])
                    if entry.get("view") == view:
                        return entry
        return None
    return until(read, f"Zahlen der Ansicht {view}")


def read(steps_file, output_file):
    with open(steps_file, encoding="utf-8") as f:
        steps = json.load(f)
    report = {}
    until(document, "Fenster im Barrierefreiheitsbaum")
    for step in steps:
        for role, name in step.get("open", []):
            activate(role, name)
        view = step.get("view")
        if not view:
            continue
        pairs = [[plain(label), plain(value)] for label, value in figures_of(view, output_file)["pairs"]]
        fields = step.get("fields", [])
        # The tree follows the screen a moment later: read until everything is there or the time is up.
        end = time.monotonic() + TIMEOUT_S
        while True:
            missing = missing_pairs(pairs)
            lacking = fields_without_unit(fields) if fields else []
            if missing == [] and lacking == []:
                break
            if time.monotonic() > end:
                break
            time.sleep(POLL_S)
        report[view] = {"pairs": pairs, "missing": missing, "fieldsWithoutUnit": lacking}
        print(f"read {view}: {len(pairs)} figures, {len(missing or [])} not read", file=sys.stderr, flush=True)
        # The next views are not read once one has failed: the report ends at it.
        if missing != [] or lacking != []:
            break
    return report


def main():
    if sys.argv[1:2] == ["address"]:
        print(bus_address())
        return 0
    if sys.argv[1:2] == ["read"] and len(sys.argv) == 4:
        Atspi.init()
        try:
            report = read(sys.argv[2], sys.argv[3])
        except Exception as error:  # noqa: BLE001 - every failure goes into the report
            print(json.dumps({"error": f"{type(error).__name__}: {error}"}, ensure_ascii=False))
            return 1
        print(json.dumps(report, ensure_ascii=False))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
