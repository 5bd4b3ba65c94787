"""The python-docx peer of fill_bench: the printed sections of the expert form written from a
data block into the blank template, as `varnel fill` writes them, and the block stored.

usage: fill_peer.py TEMPLATE.docx BLOCK.xml OUT.docx [--repeat N]

Per timed run: the template opened, its form protection taken off, the block parsed (keys
completed), the cover, personal data and disciplines written (discipline names of the higher
levels from forms/base/T_XK_MAJORCODE.csv, read once before timing, where the component asks its
base database), the positions section trimmed, emptied, copied once per 16 further positions
and written, the two free texts written, the block written into the data cell, the protection
put back, the document saved. Prints "iteration_ms WALL CPU" per timed run (milliseconds
by time.perf_counter and time.process_time).
"""
import csv
import sys
import uuid
from pathlib import Path

from lxml import etree

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peer_docx  # noqa: E402

COVER = [(1, 2, "ZJ_NAME"), (2, 2, "ZJ_TYPELIST"), (3, 2, "ZJ_UNIT"), (4, 2, "ZJ_UNITTEL"),
         (5, 2, "ZJ_MPNO"), (6, 2, "ZJ_EMAIL")]
PERSONAL = [
    (1, 2, "ZJ_NAME"), (1, 4, "XB_SEXNAME"), (1, 6, "MZ_NATIONNAME"),
    (2, 2, "GJ_NATIONALITYLIST"), (2, 4, "ZJ_BPLACE"), (2, 6, "ZJ_BIRTHDAY"),
    (3, 2, "ZJ_IDTYPE"), (3, 4, "ZJ_ID"), (4, 2, "YS_ACADELIST"), (4, 4, "SF_BODAO"),
    (4, 6, "DP_SECTNAME"), (5, 2, "XW_DEGNAME"), (5, 4, "XW_DEGGETTIME"),
    (5, 6, "XW_DEGGETPLACE"), (6, 2, "ZJ_ADMINPOST"), (6, 4, "ZC_TITLENAME"),
    (6, 6, "WP_EDUNAME"), (7, 2, "ZJ_TYPELIST"), (7, 4, "SF_OVERSEAS"), (8, 2, "ZJ_WORKMAJOR"),
    (8, 4, "SF_HMT"), (9, 2, "ZJ_STUDYFIELD"), (9, 4, "DW_PROPERTY"), (10, 2, "ZJ_UNIT"),
    (10, 4, "ZJ_UNITID"), (11, 2, "ZJ_SNDUNIT"), (11, 4, "ZJ_UNITTEL"), (12, 2, "ZJ_POSTADDR"),
    (12, 4, "ZJ_POSTCODE"), (13, 2, "ZJ_HOMEADDR"), (13, 4, "ZJ_HOMETEL"), (14, 2, "ZJ_MPNO"),
    (14, 4, "ZJ_TEL"), (15, 2, "ZJ_EMAIL"), (15, 4, "ZJ_BKEMAIL"), (16, 2, "ZJ_SECNAME"),
    (16, 4, "ZJ_SECTEL"), (16, 6, "ZJ_SECWORKTEL"), (17, 2, "ZJ_SECEMAIL"), (17, 4, "ZJ_FAX")]
# Each discipline's level 1, code, level 2 and level 3 cells in section 3.
DISCIPLINES = [((1, 4), (1, 6), (2, 4), (3, 4)), ((4, 4), (4, 6), (5, 4), (6, 4)),
               ((7, 4), (7, 6), (8, 4), (9, 4))]
ROWS_PER_TABLE = 16
PROTECTION = peer_docx.qn("w:documentProtection")


def discipline_names():
    path = Path(__file__).resolve().parent.parent / "forms/base/T_XK_MAJORCODE.csv"
    with path.open(encoding="utf-8", newline="") as source:
        return {row["XK_MAJORCODE"]: row["XK_CHDESCR"] for row in csv.DictReader(source)}


def parse_block(text):
    """The block's root; a declaration is dropped (the text is already decoded)."""
    if text.startswith("<?xml"):
        text = text[text.index("?>") + 2:]
    return etree.fromstring(text.strip())


def rows(root, table):
    element = root.find(table)
    return [] if element is None else list(element)


def value(row, name):
    return (row.get(name) or "").strip()


def fill(template, block_text, names, out):
    form = peer_docx.Form(template)
    settings = form.document.settings.element
    protection = settings.find(PROTECTION)
    if protection is not None:
        place = settings.index(protection)
        settings.remove(protection)

    root = parse_block(block_text)
    people = rows(root, "T_ZJ_SPECIALIST")
    person = people[0] if people else etree.Element("T_ZJ_SPECIALIST_ROW")
    person_guid = value(person, "ZJ_GUID") or "{%s}" % str(uuid.uuid4()).upper()
    person.set("ZJ_GUID", person_guid)
    for table, key in (("T_RZ_ADMINEXP", "RZ_GUID"), ("T_CJ_ACHIEVEMENT", "CJ_GUID")):
        for row in rows(root, table):
            if not value(row, key):
                row.set(key, "{%s}" % str(uuid.uuid4()).upper())
            if not value(row, "ZJ_GUID"):
                row.set("ZJ_GUID", person_guid)

    for row, column, field in COVER:
        form.set_text(1, 1, row, column, value(person, field))
    for row, column, field in PERSONAL:
        form.set_text(2, 1, row, column, value(person, field))
    form.set_text(3, 1, 10, 2, value(person, "ZJ_EVEXPLIST"))
    form.set_text(3, 1, 11, 2, value(person, "ZJ_ACADEMICLIST"))
    for n, cells in enumerate(DISCIPLINES, start=1):
        code, name = value(person, f"XK_MAJORCODE{n}"), value(person, f"XK_MAJORNAME{n}")
        entry = ["", code, "", ""]
        if len(code) == 7:
            entry = [names.get(code[:3], ""), code, names.get(code[:5], ""), name]
        elif len(code) == 5:
            entry = [names.get(code[:3], ""), code, name, ""]
        for (row, column), text in zip(cells, entry):
            form.set_text(3, 1, row, column, text)

    section = form.section_of_bookmark("T_RZ_ADMINEXP")
    form.trim_to_first_table(section)
    for row in range(2, ROWS_PER_TABLE + 2):
        for column in (1, 4, 3, 2, 5, 6):
            form.set_text(section, 1, row, column, "")
    positions = rows(root, "T_RZ_ADMINEXP")
    extra = 0 if not positions else (len(positions) - 1) // ROWS_PER_TABLE
    for _ in range(extra):
        form.copy_first_block(section)
    for i, position in enumerate(positions):
        table, row = 1 + i // ROWS_PER_TABLE, 2 + i % ROWS_PER_TABLE
        for column, field in enumerate(("RZ_NO", "RZ_UNITNAME", "RZ_DUTY", "RZ_BEGYEAR",
                                        "RZ_ENDYEAR", "RZ_LEVEL"), start=1):
            form.set_text(section, table, row, column, value(position, field))

    for bookmark, field in (("ORVIK_T_XX_PARTICULAR", "ZJ_STUDYEXP"),
                            ("ORVIK_ZJ_STUDYCHIEF", "ZJ_STUDYCHIEF")):
        section = form.section_of_bookmark(bookmark)
        form.set_text(section, 1, 1, 1, "")
        form.set_text(section, 1, 1, 1, value(person, field))

    etree.indent(root, "  ")
    stored = '<?xml version="1.0" encoding="GB2312"?>\r\n' + etree.tostring(
        root, encoding="unicode").replace("\n", "\r\n")
    form.set_text(4, 1, 1, 3, "")
    form.set_text(4, 1, 1, 3, stored)
    form.set_text(4, 1, 1, 5, "")
    if protection is not None:
        settings.insert(place, protection)
    form.save(out)


def main():
    args = peer_docx.arguments("python-docx peer of fill_bench", "template", "block",
                               "out").parse_args()
    names = discipline_names()
    block_text = Path(args.block).read_text(encoding="utf-8")
    peer_docx.time_repetitions(lambda: fill(args.template, block_text, names, args.out),
                               args.repeat)


main()
