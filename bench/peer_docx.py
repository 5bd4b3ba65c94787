"""What the python-docx peers of the form benchmarks share: the form addressed as the component
addresses it (section, table within the section, row, column; each w:tc counts once), cell
texts written as the engine writes them, the block copies of the positions section, and the
timing loop.

Only python-docx and its lxml are used; the component is not involved.
"""
import argparse
import copy
import re
import time

import docx
from docx.oxml.ns import qn
from docx.table import _Cell

W_P, W_TBL, W_TR, W_TC = qn("w:p"), qn("w:tbl"), qn("w:tr"), qn("w:tc")
W_PPR, W_RPR, W_R, W_SECTPR = qn("w:pPr"), qn("w:rPr"), qn("w:r"), qn("w:sectPr")
W_TCPR, W_NAME = qn("w:tcPr"), qn("w:name")
BOOKMARK_TAGS = (qn("w:bookmarkStart"), qn("w:bookmarkEnd"))
LINE_BREAKS = re.compile(r"\r\n|\r|\n")


class Form:
    """A python-docx document with its body split into sections, as the engine counts them."""

    def __init__(self, path):
        self.document = docx.Document(path)
        self.body = self.document.element.body
        self.index()

    def index(self):
        """Each section's body elements (a paragraph holding w:sectPr closes its section)."""
        self.sections = [[]]
        for element in self.body.iterchildren():
            if element.tag == W_SECTPR:
                continue
            self.sections[-1].append(element)
            if element.tag == W_P:
                properties = element.find(W_PPR)
                if properties is not None and properties.find(W_SECTPR) is not None:
                    self.sections.append([])

    def tables(self, section):
        return [e for e in self.sections[section - 1] if e.tag == W_TBL]

    def cell(self, section, table, row, column):
        tbl = self.tables(section)[table - 1]
        tr = tbl.findall(W_TR)[row - 1]
        return _Cell(tr.findall(W_TC)[column - 1], None)

    def set_text(self, section, table, row, column, text):
        set_cell_text(self.cell(section, table, row, column), text)

    def section_of_bookmark(self, name):
        for number, elements in enumerate(self.sections, start=1):
            for element in elements:
                for start in element.iter(BOOKMARK_TAGS[0]):
                    if start.get(W_NAME) == name:
                        return number
        return -1

    def copy_first_block(self, section):
        """The section's start up to its first table, copied right after that table (the
        copy's bookmarks dropped: their names are taken)."""
        elements = self.sections[section - 1]
        first_table = next(i for i, e in enumerate(elements) if e.tag == W_TBL)
        anchor = elements[first_table]
        for element in reversed(elements[: first_table + 1]):
            duplicate = copy.deepcopy(element)
            for marker in [m for m in duplicate.iter(*BOOKMARK_TAGS)]:
                marker.getparent().remove(marker)
            if duplicate.tag in BOOKMARK_TAGS:
                continue
            anchor.addnext(duplicate)
        self.index()

    def trim_to_first_table(self, section):
        """Removes what follows the section's first table up to the end of its last table."""
        elements = self.sections[section - 1]
        positions = [i for i, e in enumerate(elements) if e.tag == W_TBL]
        if len(positions) < 2:
            return
        for element in elements[positions[0] + 1: positions[-1] + 1]:
            self.body.remove(element)
        self.index()

    def save(self, path):
        self.document.save(path)


def set_cell_text(cell, text):
    """Replaces the cell's content by one paragraph per line of the text, keeping the first
    paragraph's properties and the first run's, as the engine does."""
    paragraphs = cell._tc.findall(W_P)
    paragraph_properties = run_properties = None
    if paragraphs:
        found = paragraphs[0].find(W_PPR)
        paragraph_properties = copy.deepcopy(found) if found is not None else None
        run = paragraphs[0].find(W_R)
        if run is not None and run.find(W_RPR) is not None:
            run_properties = copy.deepcopy(run.find(W_RPR))
    for child in list(cell._tc):
        if child.tag != W_TCPR:
            cell._tc.remove(child)
    for line in LINE_BREAKS.split(text):
        paragraph = cell.add_paragraph()
        if paragraph_properties is not None:
            paragraph._p.insert(0, copy.deepcopy(paragraph_properties))
        if line:
            run = paragraph.add_run(line)
            if run_properties is not None:
                run._r.insert(0, copy.deepcopy(run_properties))


def arguments(description, *positional):
    parser = argparse.ArgumentParser(description=description)
    for name in positional:
        parser.add_argument(name)
    parser.add_argument("--repeat", type=int, default=5, help="timed repetitions")
    return parser


def time_repetitions(work, repeat):
    """Runs work() `repeat` times after one untimed warm-up run; prints each run's elapsed
    time and the processor time it took (both in milliseconds). With `repeat` 0 the work runs
    once and nothing is printed: the whole process is what is measured."""
    work()
    times = []
    for _ in range(repeat):
        start, start_cpu = time.perf_counter(), time.process_time()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
        cpu = (time.process_time() - start_cpu) * 1000.0
        print(f"iteration_ms {times[-1]:.3f} {cpu:.3f}", flush=True)
    if times:
        print(f"ms per iteration: {sum(times) / len(times):.1f} (min {min(times):.1f}, "
              f"{repeat} runs)", flush=True)
