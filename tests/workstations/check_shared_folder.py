#!/usr/bin/env python3
r"""Checks what two workstations left after filing into one shared patient folder.

    check_shared_folder.py [--shared FOLDER --unc UNC] RUN_DIR PATIENT EARLIER

RUN_DIR holds shared/<PATIENT>/ (the patient folder) and ws1/, ws2/, each with exports/ (the
sensor's copy of every image it exported), temp/ (the program's temporary directory), appdata/
(its local application data, with the folder of images it kept back),
record.jsonl (what its host received) and boxes.txt (the warning boxes its operator answered).
The patient folder started with EARLIER small files Rtg<PATIENT>_1.dcm .., each holding
"earlier image <n>", which must come through unchanged.

Nothing may be overwritten, lost or kept back: every filed image is byte-identical to exactly one
exported image and no export is filed twice; every export is filed (a number taken by the other
workstation meanwhile only moves an image on to the next one, so nothing is kept in a temporary
directory or the unfiled folder and no warning is shown); no copy of ours is left in the patient
folder; the host heard
of exactly the images its workstation filed.
Prints a summary and exits 1 on the first broken rule.

With --shared the shared folder is FOLDER rather than RUN_DIR/shared, and the host is told UNC
paths under UNC (\\nas\xray\workstations), which stand for FOLDER.
"""
import hashlib
import json
import re
import sys
from pathlib import Path

COPY_FAILED = "An error occurred while copying the file "


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def unix_path(windows_path, unc=None, shared=None):
    if unc and windows_path.upper().startswith(unc.upper() + "\\"):
        return shared / windows_path[len(unc) + 1:].replace("\\", "/")
    # Both prefixes map drive Z: to the Unix root.
    if not windows_path.upper().startswith("Z:"):
        raise ValueError(f"not a path on drive Z: {windows_path}")
    return Path(windows_path[2:].replace("\\", "/"))


def main(run_dir, patient, earlier, shared=None, unc=None):
    run = Path(run_dir)
    shared = Path(shared) if shared else run / "shared"
    folder = shared / patient
    problems = []

    filed = {}  # digest -> file name
    numbers = []
    for entry in sorted(folder.iterdir()) if folder.is_dir() else []:
        match = re.fullmatch(rf"Rtg{patient}_(\d+)\.dcm", entry.name)
        if not match or not entry.is_file():
            problems.append(f"unexpected entry in the patient folder: {entry.name}")
            continue
        number = int(match.group(1))
        if number <= earlier:
            if entry.read_bytes() != f"earlier image {number}\n".encode():
                problems.append(f"{entry.name}, an image of an earlier visit, was changed")
            continue
        numbers.append(number)
        d = digest(entry)
        if d in filed:
            problems.append(f"{entry.name} and {filed[d]} hold the same image")
        filed[d] = entry.name

    exported_by = {}  # digest -> workstation
    summary = []
    totals = {"exported": 0, "filed": 0, "kept": 0, "lost": 0}
    for ws in ("ws1", "ws2"):
        base = run / ws
        exports = sorted((base / "exports").glob("export-*.dcm"))
        unfiled = base / "appdata" / "Marvessa" / "Marvessa Sirona Sensorkoppling" / "Unfiled"
        # Images wait in the folder of their destination within Unfiled (or directly in it),
        # under a kept-back, working or claimed name; a destination's record, an announced
        # image's waiting copy and the runs' marks (runs/<process>.run) are no kept-back images.
        waiting = [p for p in unfiled.rglob("*") if p.is_file() and p.name != "destination.txt"
                   and not p.name.endswith(".announced") and p.parent != unfiled / "runs"]
        kept = {digest(p): p.name for p in [*(base / "temp").glob("RTG_IO_*.dcm"), *waiting]}
        boxes = (base / "boxes.txt").read_text(encoding="utf-8").splitlines() if (base / "boxes.txt").exists() else []
        copy_failures = [b for b in boxes if b.startswith(COPY_FAILED)]
        for other in (b for b in boxes if not b.startswith(COPY_FAILED)):
            problems.append(f"{ws}: a box that is no failed copy: {other}")

        own_filed = 0
        kept_back = 0
        for export in exports:
            d = digest(export)
            if d in exported_by:
                problems.append(f"{ws}: {export.name} equals an image of {exported_by[d]}")
            exported_by[d] = ws
            if d in filed and d in kept:
                problems.append(f"{ws}: {export.name} is filed as {filed[d]} and also kept as {kept[d]}")
            elif d in filed:
                own_filed += 1
            elif d in kept:
                kept_back += 1
            else:
                totals["lost"] += 1
                problems.append(f"{ws}: {export.name} was lost: neither filed nor kept back")
        for d, name in kept.items():
            if d not in {digest(e) for e in exports}:
                problems.append(f"{ws}: {name}, kept back, is no image this workstation exported")

        if kept_back != len(copy_failures):
            problems.append(f"{ws}: {kept_back} images kept back but {len(copy_failures)} failed copies reported")
        if kept_back or copy_failures:
            problems.append(f"{ws}: {kept_back} images kept back, {len(copy_failures)} failed copies reported "
                            f"(none expected: a number taken meanwhile must give the next one)")

        # The host heard of each image this workstation filed, with the path that holds it.
        told = []
        record = base / "record.jsonl"  # missing when the workstation stopped before its host started
        for line in record.read_text(encoding="utf-8").splitlines() if record.exists() else []:
            message = json.loads(line)
            if message["name"] == "XRAY_NEW_IMAGE":
                path = unix_path(message["text"], unc, shared)
                told.append(path.name)
                if not path.is_file() or exported_by.get(digest(path)) != ws:
                    problems.append(f"{ws}: the host was told of {path.name}, which holds no image of this workstation")
        if len(told) != own_filed or len(set(told)) != len(told):
            problems.append(f"{ws}: filed {own_filed} images but the host was told of {len(told)}: {told}")

        for key, count in (("exported", len(exports)), ("filed", own_filed), ("kept", kept_back)):
            totals[key] += count
        summary.append(f"{ws}: {len(exports)} exported, {own_filed} filed, {kept_back} kept, "
                       f"{len(copy_failures)} failed copies reported")

    for d, name in filed.items():
        if d not in exported_by:
            problems.append(f"{name} is byte-identical to no exported image (overwritten or mixed)")

    numbers.sort()
    gaps = (numbers[-1] - earlier - len(numbers)) if numbers else 0
    summary.append(f"patient folder: {earlier} earlier images, then {len(numbers)} new ones numbered "
                   f"{numbers[:1] + numbers[-1:]}, {gaps} numbers skipped (taken meanwhile by the other)")
    filed_twice = len(numbers) - len(filed)
    summary.append(f"in all: {totals['exported']} exported, {totals['filed']} filed, {filed_twice} filed twice, "
                   f"{totals['kept']} kept back, {totals['lost']} lost or overwritten")
    print("\n".join(summary))
    for problem in problems:
        print("FAULT:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    options = {}
    while arguments and arguments[0] in ("--shared", "--unc") and len(arguments) > 1:
        options[arguments[0][2:]] = arguments[1]
        arguments = arguments[2:]
    if len(arguments) != 3 or len(options) == 1:
        sys.exit(__doc__)
    sys.exit(main(arguments[0], arguments[1], int(arguments[2]), **options))
