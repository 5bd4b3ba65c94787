"""Reads a built form template with python-docx, independently of the component's engine.

usage: read_form.py FORM.docx AWARD SECTIONS [BOOKMARK=SECTION ...]
Exits 0 when the form has its sections, bookmarks in their sections, a hidden data cell in
table 1 of section 4 (row 1, column 3), form protection and its Chinese fonts; prints what is
wrong otherwise.
"""
import sys

import docx
from docx.oxml.ns import qn
from docx.table import Table


def body_by_section(document):
    """The body's block elements, with the 1-based section each belongs to."""
    section = 1
    for element in document.element.body.iterchildren():
        if element.tag == qn("w:sectPr"):
            continue
        yield section, element
        if element.tag == qn("w:p") and element.find(qn("w:pPr") + "/" + qn("w:sectPr")) is not None:
            section += 1


def main():
    path, award, sections = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    wanted = dict(arg.split("=") for arg in sys.argv[4:])
    document = docx.Document(path)
    problems = []

    if len(document.sections) != sections:
        problems.append("%d sections, not %d" % (len(document.sections), sections))
    for section in document.sections:
        if abs(section.page_width.mm - 210) > 1 or abs(section.page_height.mm - 297) > 1:
            problems.append("a section is not A4")

    found = {}
    tables = {}
    for section, element in body_by_section(document):
        for mark in element.iter(qn("w:bookmarkStart")):
            found.setdefault(mark.get(qn("w:name")), section)
        if element.tag == qn("w:tbl"):
            tables.setdefault(section, []).append(Table(element, document._body))
    for name, section in wanted.items():
        if found.get(name) != int(section):
            problems.append("bookmark %s in section %s, not %s" % (name, found.get(name), section))

    data_section = 2 if award == 1 else 4
    data = tables.get(data_section, [None])[0]
    if data is None:
        problems.append("no table in section %d" % data_section)
    else:
        cell = data.rows[0].cells[2]
        marks = cell._tc.findall(".//" + qn("w:pPr") + "/" + qn("w:rPr") + "/" + qn("w:vanish"))
        if not marks or len(marks) != len(cell.paragraphs):
            problems.append("the data cell is not hidden")
        if cell.text != "":
            problems.append("the data cell is not empty")

    if award == 9:
        personal = tables[2][0]
        if len(personal.rows) != 17:
            problems.append("personal data: %d rows" % len(personal.rows))
        if personal.rows[0].cells[0].text.replace(" ", "") != "姓名":
            problems.append("personal data: row 1 begins with %r" % personal.rows[0].cells[0].text)
        positions = tables[int(wanted["T_RZ_ADMINEXP"])]
        if len(positions) != 1 or len(positions[0].rows) != 17 or len(positions[0].columns) != 6:
            problems.append("the positions table is not 17 rows of 6 columns")

    settings = document.settings.element
    protection = settings.find(qn("w:documentProtection"))
    if protection is None or protection.get(qn("w:edit")) != "forms" \
            or protection.get(qn("w:enforcement")) != "1" or not protection.get(qn("w:hash")):
        problems.append("not protected for forms with a password")

    fonts = document.styles.element.find(
        qn("w:docDefaults") + "/" + qn("w:rPrDefault") + "/" + qn("w:rPr") + "/" + qn("w:rFonts"))
    if fonts is None or fonts.get(qn("w:eastAsia")) != "宋体":
        problems.append("the text font is not 宋体")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
