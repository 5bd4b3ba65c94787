"""The python-docx peer of document_bench: the same work on the same padded form.

usage: document_peer.py FORM.docx WORK.tsv OUT.docx [--repeat N] [--mode work|open-save]

WORK.tsv (written by document_bench) holds one line per step: "cell<TAB>section<TAB>table<TAB>
row<TAB>column<TAB>text" writes a cell, "copies<TAB>section<TAB>count" adds that many copies of
the section's first block. Mode work: open FORM, every step, save to OUT. Mode open-save: open
FORM, write the first cell, save. Prints "iteration_ms WALL CPU" per timed run (milliseconds
by time.perf_counter and time.process_time).
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peer_docx  # noqa: E402


def read_work(path):
    steps = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        fields = line.split("\t")
        if fields[0] == "cell":
            steps.append(("cell", *map(int, fields[1:5]), fields[5]))
        elif fields[0] == "copies":
            steps.append(("copies", int(fields[1]), int(fields[2])))
    return steps


def main():
    parser = peer_docx.arguments("python-docx peer of document_bench", "form", "work", "out")
    parser.add_argument("--mode", choices=("work", "open-save"), default="work")
    args = parser.parse_args()
    steps = read_work(args.work)
    if args.mode == "open-save":
        steps = [next(step for step in steps if step[0] == "cell")]

    def work():
        form = peer_docx.Form(args.form)
        for step in steps:
            if step[0] == "cell":
                form.set_text(*step[1:])
            else:
                for _ in range(step[2]):
                    form.copy_first_block(step[1])
        form.save(args.out)

    peer_docx.time_repetitions(work, args.repeat)


main()
