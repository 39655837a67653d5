#!/usr/bin/env python3
"""Writes a Qt Designer .ui file for a dialog laid out in dialog units.

The dialog templates give positions and sizes in dialog units of an 8 point font; this
turns them into pixels (1 unit = 1.75 px both ways, which leaves room for
the wider fonts of a Linux desktop) so the .ui file keeps the
template's layout. Usage: dialog-ui.py LAYOUT.json > resources/ui/Class.ui
The layout file lists the class, caption, size and the controls (kind, name, x, y, w, h,
text, and optional font, align, echo, readonly, buddy, tooltip, items); an optional "scale"
[dx, dy] replaces the pixels per dialog unit for forms whose code places controls in pixels. A control of one of
our own widget classes names it with "class" and its header with "header" (a promoted widget).
"""
import json
import sys
from xml.sax.saxutils import escape

DX, DY = 1.75, 1.75

WIDGET = {
    "label": "QLabel", "edit": "QLineEdit", "check": "QCheckBox", "button": "QPushButton",
    "group": "QGroupBox", "combo": "QComboBox", "list": "QListWidget", "text": "QPlainTextEdit",
    "tree": "QTreeWidget", "radio": "QRadioButton", "progress": "QProgressBar", "widget": "QWidget",
}


def set_scale(layout):
    global DX, DY
    DX, DY = layout.get("scale", [DX, DY])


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


def main():
    layout = json.load(open(sys.argv[1]))
    set_scale(layout)
    w, h = px(layout["w"], DX), px(layout["h"], DY)
    sys.stdout.write('<?xml version="1.0" encoding="UTF-8"?>\n<ui version="4.0">\n')
    sys.stdout.write(f' <class>{layout["class"]}</class>\n')
    sys.stdout.write(f' <widget class="{layout.get("base", "QDialog")}" name="{layout["class"]}">\n')
    sys.stdout.write(prop("geometry", f"<rect><x>0</x><y>0</y><width>{w}</width><height>{h}</height></rect>"))
    sys.stdout.write(prop("windowTitle", f'<string>{escape(layout["caption"])}</string>'))
    for c in layout["controls"]:
        sys.stdout.write(control(c))
    sys.stdout.write(" </widget>\n")
    custom = [c for c in layout["controls"] if "header" in c]
    if custom:
        sys.stdout.write(" <customwidgets>\n")
        for c in custom:
            sys.stdout.write(f'  <customwidget><class>{c["class"]}</class><extends>{WIDGET[c["kind"]]}</extends>'
                             f'<header>{c["header"]}</header></customwidget>\n')
        sys.stdout.write(" </customwidgets>\n")
    sys.stdout.write(" <resources/>\n <connections/>\n</ui>\n")


if __name__ == "__main__":
    main()
