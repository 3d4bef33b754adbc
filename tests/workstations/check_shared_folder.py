#!/usr/bin/env python3
"""Checks what two workstations left after filing into one shared patient folder.

    check_shared_folder.py RUN_DIR PATIENT EARLIER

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
"""
import hashlib
import json
import re
import sys
from pathlib import Path

COPY_FAILED = "An error occurred while copying the file "


def digest(path):
    return hashlib.sha256(path.read_bytes()).hexdigest()


def unix_path(windows_path):
    # Both prefixes map drive Z: to the Unix root.
    if not windows_path.upper().startswith("Z:"):
        raise ValueError(f"not a path on drive Z: {windows_path}")
    return Path(windows_path[2:].replace("\\", "/"))


def main(run_dir, patient, earlier):
    run = Path(run_dir)
    folder = run / "shared" / patient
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
    for ws in ("ws1", "ws2"):
        base = run / ws
        exports = sorted((base / "exports").glob("export-*.dcm"))
        unfiled = base / "appdata" / "Marvessa" / "Marvessa Sirona Sensorkoppling" / "Unfiled"
        kept = {digest(p): p.name for p in [*(base / "temp").glob("RTG_IO_*.dcm"), *unfiled.glob("*.dcm")]}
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
        for line in (base / "record.jsonl").read_text(encoding="utf-8").splitlines():
            message = json.loads(line)
            if message["name"] == "XRAY_NEW_IMAGE":
                path = unix_path(message["text"])
                told.append(path.name)
                if not path.is_file() or exported_by.get(digest(path)) != ws:
                    problems.append(f"{ws}: the host was told of {path.name}, which holds no image of this workstation")
        if len(told) != own_filed or len(set(told)) != len(told):
            problems.append(f"{ws}: filed {own_filed} images but the host was told of {len(told)}: {told}")

        summary.append(f"{ws}: {len(exports)} exported, {own_filed} filed, {kept_back} kept, "
                       f"{len(copy_failures)} failed copies reported")

    for d, name in filed.items():
        if d not in exported_by:
            problems.append(f"{name} is byte-identical to no exported image (overwritten or mixed)")

    numbers.sort()
    gaps = (numbers[-1] - earlier - len(numbers)) if numbers else 0
    summary.append(f"patient folder: {earlier} earlier images, then {len(numbers)} new ones numbered "
                   f"{numbers[:1] + numbers[-1:]}, {gaps} numbers skipped (taken meanwhile by the other)")
    print("\n".join(summary))
    for problem in problems:
        print("FAULT:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], int(sys.argv[3])))
