"""The python-docx peer of collect_bench: the same values `varnel collect` tables, read from the
printed tables of every expert form in a folder, written to one CSV file.

usage: collect_peer.py FOLDER OUT.csv [--jobs N]

Per form: python-docx opens it, the sections are counted as the component counts them, and the
person's main fields are read from the personal-data table (section 2) and each position's row
from the positions section (found by its bookmark), with the form's SHA-256. Forms are read by
N processes at once (default: one per processor), as `varnel collect --jobs` reads them. Prints
"forms N seconds S" on standard error.
"""
import argparse
import csv
import hashlib
import multiprocessing
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peer_docx  # noqa: E402

PERSON = [(1, 2, "ZJ_NAME"), (1, 4, "XB_SEXNAME"), (3, 4, "ZJ_ID"), (2, 6, "ZJ_BIRTHDAY"),
          (10, 2, "ZJ_UNIT"), (15, 2, "ZJ_EMAIL"), (14, 2, "ZJ_MPNO")]


def text(cell):
    return "\n".join(p.text for p in cell.paragraphs)


def read(path):
    data = path.read_bytes()
    form = peer_docx.Form(path)
    person = {name: text(form.cell(2, 1, row, column)) for row, column, name in PERSON}
    positions = []
    section = form.section_of_bookmark("T_RZ_ADMINEXP")
    for table in range(1, len(form.tables(section)) + 1):
        for row in range(2, 18):
            values = [text(form.cell(section, table, row, column)) for column in range(1, 7)]
            if any(values):
                positions.append(values)
    return str(path), hashlib.sha256(data).hexdigest(), person, positions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("out")
    parser.add_argument("--jobs", type=int, default=multiprocessing.cpu_count())
    args = parser.parse_args()
    started = time.perf_counter()
    forms = sorted(Path(args.folder).rglob("*.docx"))
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(read, forms, chunksize=8)
    with open(args.out, "w", encoding="utf-8-sig", newline="") as out:
        writer = csv.writer(out)
        writer.writerow(["file", "sha256"] + [name for _, _, name in PERSON] + ["positions"])
        for file, digest, person, positions in results:
            writer.writerow([file, digest] + [person[name] for _, _, name in PERSON]
                            + [len(positions)])
    print(f"forms {len(results)} seconds {time.perf_counter() - started:.2f}", file=sys.stderr)


if __name__ == "__main__":
    main()
