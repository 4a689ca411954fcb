#!/usr/bin/env python3
"""Reads an .xlsx as a spreadsheet program would, independently of the
library that wrote it: every cell of every sheet with its kind (string,
number, or date-time by its number format) and every chart part.

Output, one item a line:
  SHEET <name>
  CELL <sheet>!<ref> s <text>
  CELL <sheet>!<ref> n <number>
  CELL <sheet>!<ref> d <number> <format code>
  CHART <part> <kind> series=<count>
"""
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {
    "m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "rel": "http://schemas.openxmlformats.org/package/2006/relationships",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
}
# Built-in number formats that show a date or a time.
BUILTIN_DATES = {14, 15, 16, 17, 18, 19, 20, 21, 22, 45, 46, 47}


def is_date_format(code):
    # Quoted text and colours do not count; d, m, y, h or s do.
    plain = re.sub(r'"[^"]*"|\[[^\]]*\]', "", code.lower())
    return bool(re.search(r"[dyhs]", plain))


def main(path):
    z = zipfile.ZipFile(path)
    names = set(z.namelist())
    shared = []
    if "xl/sharedStrings.xml" in names:
        for si in ET.fromstring(z.read("xl/sharedStrings.xml")).findall("m:si", NS):
            shared.append("".join(t.text or "" for t in si.iter("{%s}t" % NS["m"])))
    styles = ET.fromstring(z.read("xl/styles.xml"))
    codes = {int(f.get("numFmtId")): f.get("formatCode") for f in styles.findall("m:numFmts/m:numFmt", NS)}
    xf_formats = [int(xf.get("numFmtId", "0")) for xf in styles.findall("m:cellXfs/m:xf", NS)]

    rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in rels.findall("rel:Relationship", NS)}
    book = ET.fromstring(z.read("xl/workbook.xml"))
    out = []
    for sheet in book.findall("m:sheets/m:sheet", NS):
        name = sheet.get("name")
        out.append("SHEET " + name)
        part = "xl/" + targets[sheet.get("{%s}id" % NS["r"])].lstrip("/").replace("xl/", "", 1)
        root = ET.fromstring(z.read(part))
        for c in root.iter("{%s}c" % NS["m"]):
            ref, kind = c.get("r"), c.get("t")
            v = c.find("m:v", NS)
            if kind == "s":
                out.append("CELL %s!%s s %s" % (name, ref, shared[int(v.text)]))
            elif kind == "inlineStr":
                out.append("CELL %s!%s s %s" % (name, ref, "".join(t.text or "" for t in c.iter("{%s}t" % NS["m"]))))
            elif kind == "str":
                out.append("CELL %s!%s s %s" % (name, ref, v.text or ""))
            elif v is not None:
                fmt_id = xf_formats[int(c.get("s", "0"))]
                code = codes.get(fmt_id, "")
                if fmt_id in BUILTIN_DATES or (code and is_date_format(code)):
                    out.append("CELL %s!%s d %s %s" % (name, ref, v.text, code))
                else:
                    out.append("CELL %s!%s n %s" % (name, ref, v.text))
    for part in sorted(n for n in names if re.match(r"xl/charts/chart\d+\.xml$", n)):
        plot = ET.fromstring(z.read(part)).find("c:chart/c:plotArea", NS)
        for chart in list(plot):
            tag = chart.tag.split("}")[1]
            if tag.endswith("Chart"):
                out.append("CHART %s %s series=%d" % (part, tag, len(chart.findall("c:ser", NS))))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
