#!/usr/bin/env python3
"""Writes a Qt Designer .ui file for a dialog laid out in dialog units.

The dialog templates give positions and sizes in dialog units of an 8 point font; this
turns them into pixels (1 unit = 1.75 px both ways, which leaves room for
the wider fonts of a Linux desktop) so the .ui file keeps the
template's layout. Usage: dialog-ui.py LAYOUT.json > resources/ui/Class.ui
       dialog-ui.py --check resources/ui/layouts resources/ui   (exit 1 if a .ui file disagrees)
The layout file lists the class, caption, size and the controls (kind, name, x, y, w, h,
text, and optional font, align, echo, readonly, buddy, tooltip, items); an optional "scale"
[dx, dy] replaces the pixels per dialog unit for forms whose code places controls in pixels. A control of one of
our own widget classes names it with "class" and its header with "header" (a promoted widget).
"""
import json
import os
import sys
from xml.sax.saxutils import escape

UNIT = (1.75, 1.75)
DX, DY = UNIT

WIDGET = {
    "label": "QLabel", "edit": "QLineEdit", "check": "QCheckBox", "button": "QPushButton",
    "group": "QGroupBox", "combo": "QComboBox", "list": "QListWidget", "text": "QPlainTextEdit",
    "tree": "QTreeWidget", "radio": "QRadioButton", "progress": "QProgressBar", "widget": "QWidget",
}


def set_scale(layout):
    global DX, DY
    DX, DY = layout.get("scale", UNIT)


def px(value, scale):
    return int(round(value * scale))


def prop(name, inner):
    return f'    <property name="{name}">{inner}</property>\n'


def control(c):
    cls = c.get("class", WIDGET[c["kind"]])
    out = f'   <widget class="{cls}" name="{c["name"]}">\n'
    out += prop("geometry", f'<rect><x>{px(c["x"], DX)}</x><y>{px(c["y"], DY)}</y>'
                            f'<width>{px(c["w"], DX)}</width><height>{px(c["h"], DY)}</height></rect>')
    if c.get("text") is not None:
        key = "title" if c["kind"] == "group" else "text"
        out += prop(key, f'<string>{escape(c["text"])}</string>')
    if "font" in c:
        size, bold = c["font"]
        out += prop("font", f'<font><pointsize>{size}</pointsize><bold>{"true" if bold else "false"}</bold></font>')
    if "align" in c:
        out += prop("alignment", f'<set>{c["align"]}</set>')
    if c.get("echo"):
        out += prop("echoMode", "<enum>QLineEdit::Password</enum>")
    if c.get("readonly"):
        out += prop("readOnly", "<bool>true</bool>")
    for item in c.get("items", []):
        out += f'    <item><property name="text"><string>{escape(item)}</string></property></item>\n'
    if "tooltip" in c:
        out += prop("toolTip", f'<string>{escape(c["tooltip"])}</string>')
    if "buddy" in c:
        out += prop("buddy", f'<cstring>{c["buddy"]}</cstring>')
    if c["kind"] == "button" and c.get("default"):
        out += prop("default", "<bool>true</bool>")
    out += "   </widget>\n"
    return out


def render(layout):
    set_scale(layout)
    w, h = px(layout["w"], DX), px(layout["h"], DY)
    out = '<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0">\n'
    out += f' <class>{layout["class"]}</class>\n'
    out += f' <widget class="{layout.get("base", "QDialog")}" name="{layout["class"]}">\n'
    out += prop("geometry", f"<rect><x>0</x><y>0</y><width>{w}</width><height>{h}</height></rect>")
    out += prop("windowTitle", f'<string>{escape(layout["caption"])}</string>')
    for c in layout["controls"]:
        out += control(c)
    out += " </widget>\n"
    custom = [c for c in layout["controls"] if "header" in c]
    if custom:
        out += " <customwidgets>\n"
        for c in custom:
            out += (f'  <customwidget><class>{c["class"]}</class><extends>{WIDGET[c["kind"]]}</extends>'
                    f'<header>{c["header"]}</header></customwidget>\n')
        out += " </customwidgets>\n"
    out += " <resources/>\n <connections/>\n</ui>\n"
    return out


def check(layout_dir, ui_dir):
    """Every layout file in LAYOUT_DIR has its .ui file in UI_DIR, exactly as written from it."""
    names = sorted(n for n in os.listdir(layout_dir) if n.endswith(".json"))
    stale = []
    for name in names:
        layout = json.load(open(os.path.join(layout_dir, name)))
        ui = os.path.join(ui_dir, layout["class"] + ".ui")
        if not os.path.exists(ui) or open(ui, encoding="utf-8").read() != render(layout):
            stale.append(f"{ui} is not the one written from {name}")
    for line in stale:
        print(line)
    print(f"{len(names) - len(stale)} of {len(names)} dialog templates agree with their layout files")
    return 1 if stale else 0


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--check":
        sys.exit(check(sys.argv[2], sys.argv[3]))
    sys.stdout.write(render(json.load(open(sys.argv[1]))))


if __name__ == "__main__":
    main()
