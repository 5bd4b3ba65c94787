"""collect_bench: `varnel collect` of a folder of filled expert forms, with the completeness
check, against collect_peer.py (python-docx reading the same values from the printed tables),
side by side in one run, and whether both read the same names. `varnel collect` runs cold: with
an empty cache folder of its own, so that nothing remembered by the fills or an earlier run is
taken (collect itself lifts no protection with a password, so it has no hash to remember).

usage: collect_bench.py [--forms 1000] [--runs 3] [--work DIR] [--varnel PROGRAM]

The forms are made once into WORK (default build/bench-collect): a new expert form filled with
a person of its own and 3 to 12 positions each. Each run times one whole process of each,
both reading with one process per processor. Prints the median and the best of each, the
forms a second and the ratio.
"""
import argparse
import csv
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
FAMILY = "张王李赵陈刘杨黄周吴徐孙朱马胡郭林何高罗"
GIVEN = "伟芳娜敏静丽强磊洋艳勇军杰娟涛明超秀霞平"


def block(n):
    name = FAMILY[n % len(FAMILY)] + GIVEN[(n // len(FAMILY)) % len(GIVEN)] + str(n)
    positions = "".join(
        f'<T_RZ_ADMINEXP_ROW RZ_UNITNAME="第{n}研究院第{i}研究室" RZ_DUTY="主任" '
        f'RZ_BEGYEAR="{1990 + i}-09-01" RZ_ENDYEAR="{1991 + i}-07-31" RZ_LEVEL="处级"/>'
        for i in range(3 + n % 10))
    return (f'<?xml version="1.0" encoding="UTF-8"?><XM><T_ZJ_SPECIALIST><T_ZJ_SPECIALIST_ROW '
            f'ZJ_NAME="{name}" XB_SEXNAME="男" ZJ_ID="110105196503{n % 10000:04d}1X" '
            f'ZJ_BIRTHDAY="1965-03-07" ZJ_UNIT="某研究所" ZJ_EMAIL="e{n}@example.org"/>'
            f'</T_ZJ_SPECIALIST><T_RZ_ADMINEXP>{positions}</T_RZ_ADMINEXP>'
            f'<T_CJ_ACHIEVEMENT><T_CJ_ACHIEVEMENT_ROW CJ_NAME="成果{n}"/></T_CJ_ACHIEVEMENT></XM>')


def make_forms(varnel, folder, count):
    folder.mkdir(parents=True, exist_ok=True)
    blank = folder / "blank" / "Tesmar计划评审专家推荐表.docx"
    blank.parent.mkdir(parents=True, exist_ok=True)
    if not blank.exists():
        subprocess.run([varnel, "new", str(blank)], check=True, capture_output=True)
    forms = folder / "forms"
    forms.mkdir(exist_ok=True)
    (forms / "base.orv").write_bytes((blank.parent / "base.orv").read_bytes())
    for n in range(count):
        form = forms / f"Tesmar计划评审专家推荐表-{n:05d}.docx"
        if form.exists():
            continue
        form.write_bytes(blank.read_bytes())
        data = folder / "block.xml"
        data.write_text(block(n), encoding="utf-8")
        subprocess.run([varnel, "fill", str(form), "--data", str(data)], check=True,
                       capture_output=True)
    return forms


def timed(command, env=None):
    started = time.perf_counter()
    run = subprocess.run(command, capture_output=True, text=True, env=env)
    took = time.perf_counter() - started
    if run.returncode not in (0, 1):
        sys.exit(f"{command[0]} failed ({run.returncode}): {run.stderr}")
    return took


def names(path, column):
    with open(path, encoding="utf-8-sig", newline="") as f:
        return sorted(row[column] for row in csv.DictReader(f))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--forms", type=int, default=1000)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--work", default=str(HERE.parent / "build" / "bench-collect"))
    parser.add_argument("--varnel", default=str(HERE.parent / "build" / "apps/varnel/varnel"))
    args = parser.parse_args()
    work = Path(args.work)
    print(f"making {args.forms} filled expert forms in {work} (once) ...", file=sys.stderr)
    forms = make_forms(args.varnel, work, args.forms)
    ours, peer = [], []
    for _ in range(args.runs):
        # Cold: an empty cache folder of its own each run, so that nothing remembered by the
        # fills (or an earlier run) is taken.
        with tempfile.TemporaryDirectory() as cache:
            ours.append(timed([args.varnel, "collect", str(forms), "--out", str(work / "ours.csv"),
                               "--layout", "estimate"],
                              env=dict(os.environ, VARNEL_CACHE_DIR=cache)))
        peer.append(timed([sys.executable, str(HERE / "collect_peer.py"), str(forms),
                           str(work / "peer.csv")]))
    same = names(work / "ours.csv", "ZJ_NAME") == names(work / "peer.csv", "ZJ_NAME")
    print(f"{args.forms} forms, {os.cpu_count()} processors, {args.runs} runs")
    for label, times in (("varnel collect (with the check)", ours), ("python-docx peer", peer)):
        median = statistics.median(times)
        print(f"  {label:34} median {median:6.2f} s  best {min(times):6.2f} s  "
              f"{args.forms / median:7.1f} forms/s")
    print(f"  ratio (peer / varnel, medians): {statistics.median(peer) / statistics.median(ours):.1f}x"
          f"; the same names: {'yes' if same else 'NO'}")


if __name__ == "__main__":
    main()
