"""Prints the cells of a form with python-docx, independently of the component's engine.

usage: dump_cells.py FORM.docx
One line per cell: section, table within the section, row, column (each w:tc counts once,
as the component counts them), a tab, and the cell's text with paragraphs joined by "|".
"""
import sys

import docx
from docx.oxml.ns import qn


def main():
    document = docx.Document(sys.argv[1])
    section, table_in_section = 1, 0
    for element in document.element.body.iterchildren():
        if element.tag == qn("w:tbl"):
            table_in_section += 1
            for r, tr in enumerate(element.findall(qn("w:tr")), start=1):
                for c, tc in enumerate(tr.findall(qn("w:tc")), start=1):
                    paragraphs = tc.findall(qn("w:p"))
                    text = "|".join(
                        "".join(t.text or "" for t in p.iter(qn("w:t"))) for p in paragraphs)
                    print(f"{section},{table_in_section},{r},{c}\t{text}")
        elif element.tag == qn("w:p") and element.find(
                qn("w:pPr") + "/" + qn("w:sectPr")) is not None:
            section += 1
            table_in_section = 0


main()
