#!/usr/bin/env python3
"""An independent model of romid's DAT audit, compared with romid itself.

  audit_model.py ROMID WORKDIR [SEED...]

For each seed (default 1 2 3): writes a random collection of a few hundred
items (dumps, other files, a zip, names that cannot be opened) and one random
catalogue in both DAT forms into WORKDIR/SEED, runs ROMID over it with
--json and in text with --missing, and compares what it says with what the
rules below give:

  - An entry can be had when its status is not nodump and it gives at least
    one digest; only such entries match.
  - An item matches every entry of its size whose CRC-32, where given, is the
    item's, and whose strongest other digest (SHA-1, else MD5, else SHA-256),
    where given, agrees.
  - Its verdict is the best entry matched: verified, then good, then bad
    dump, ties to the DAT's order; when none matches, the first entry of its
    size and CRC-32 gives a mismatch; else none.
  - An item that cannot be opened or read gets no verdict: unreadable.
  - Every entry matched is had. A game is complete when all its ROMs that can
    be had are had, incomplete when some are, missing when none is; a game
    with no ROM that can be had is in no count.

The text run is also made with --threads 1 and 8: all three must be the same
bytes. Exits 1 with the first differences on any disagreement."""

import hashlib
import io
import json
import os
import random
import shutil
import subprocess
import sys
import zipfile
import zlib

RANK = {"verified": 2, "good": 1, "baddump": 0}
KIND = {"verified": "verified", "good": "good", "baddump": "bad_dump"}


def digests(data):
    return {"size": len(data), "crc": "%08x" % zlib.crc32(data), "md5": hashlib.md5(data).hexdigest(),
            "sha1": hashlib.sha1(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest()}


def random_hex(rng, digits):
    return "".join(rng.choice("0123456789abcdef") for _ in range(digits))


def dump_bytes(rng, size):
    """An accepted header (colour, catalogue and title at random) or, now and
    then, bytes no header check takes."""
    if rng.random() < 0.15:
        return bytes(rng.getrandbits(8) for _ in range(size))
    title = "".join(rng.choice("ABCDEFGHIJ") for _ in range(8)).encode()
    head = (b"model dump, made at random!!"[:28] + (0x200000).to_bytes(4, "little")
            + rng.randrange(65536).to_bytes(2, "little") + bytes([1, 0x10])
            + title.ljust(12, b"\0") + bytes(16))
    return head + bytes(rng.getrandbits(8) for _ in range(size - 64))


def make_collection(rng, folder):
    """The items as {name: bytes} in the order given to romid, plus names
    that cannot be opened (value None)."""
    sizes = [64 + 16 * rng.randrange(12) for _ in range(6)] + [512, 1024]
    items = {}
    pool = [dump_bytes(rng, rng.choice(sizes)) for _ in range(260)]
    for i, data in enumerate(pool):
        items["d%03d.ngp" % i] = data
    for i in range(12):  # the same bytes under a second name
        items["copy%02d.ngp" % i] = rng.choice(pool)
    members = {"z%d.ngp" % i: rng.choice(pool + [dump_bytes(rng, 512)]) for i in range(5)}
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members.items():
            z.writestr(zipfile.ZipInfo(name, date_time=(2000, 1, 1, 0, 0, 0)), data)
    with open(os.path.join(folder, "set.zip"), "wb") as out:
        out.write(buffer.getvalue())
    for name, data in items.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    order = list(items) + ["set.zip", "gone1.ngp", "gone2.ngp"]
    rng.shuffle(order)
    listed = []
    for name in order:
        if name == "set.zip":
            listed += [("set.zip/" + m, members[m]) for m in members]
        else:
            listed.append((name, items.get(name)))
    return order, listed, pool


def make_games(rng, pool):
    """Games of one to four ROMs: true entries of dumps in the pool (some in
    several games), entries no item holds, entries whose strongest digest is
    wrong, and every mix of digests and statuses."""
    fields_choices = [["crc"], ["crc", "sha1"], ["crc", "md5"], ["crc", "sha256"], ["sha1"],
                      ["md5"], ["sha256"], ["crc", "md5", "sha1", "sha256"], []]
    statuses = ["", "", "good", "verified", "baddump", "nodump"]
    games = []
    for g in range(180):
        roms = []
        for r in range(rng.choice([1, 1, 1, 2, 3, 4])):
            source = rng.random()
            data = rng.choice(pool) if source < 0.75 else dump_bytes(rng, 512)
            d = digests(data)
            fields = rng.choice(fields_choices)
            if source > 0.6 and source < 0.75 and "crc" in fields and len(fields) > 1:
                strongest = next(f for f in ("sha1", "md5", "sha256") if f in fields)
                d = dict(d, **{strongest: random_hex(rng, len(d[strongest]))})
            roms.append({"name": "g%03d_%d.bin" % (g, r), "size": d["size"],
                         "status": rng.choice(statuses), **{f: d[f] for f in fields}})
        games.append(("Game %03d" % g, roms))
    return games


def write_xml(path, games):
    lines = ['<?xml version="1.0"?>', "<datafile>", "<header><name>Model XML</name></header>"]
    for game, roms in games:
        lines.append('<game name="%s">' % game)
        for rom in roms:
            attributes = " ".join('%s="%s"' % (k, rom[k]) for k in
                                  ("name", "size", "crc", "md5", "sha1", "sha256") if k in rom)
            if rom["status"]:
                attributes += ' status="%s"' % rom["status"]
            lines.append("<rom %s/>" % attributes)
        lines.append("</game>")
    lines.append("</datafile>")
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def write_text(path, games):
    lines = ['clrmamepro ( name "Model Text" )']
    for game, roms in games:
        parts = []
        for rom in roms:
            words = ['name "%s"' % rom["name"], "size %d" % rom["size"]]
            words += ["%s %s" % (k, rom[k]) for k in ("crc", "md5", "sha1", "sha256") if k in rom]
            if rom["status"]:
                words.append("flags %s" % rom["status"])
            parts.append("rom ( %s )" % " ".join(words))
        lines.append('game ( name "%s" %s )' % (game, " ".join(parts)))
    with open(path, "w") as out:
        out.write("\n".join(lines) + "\n")


def entries(games):
    """Every ROM in the DAT's order with its game."""
    return [(game, rom) for game, roms in games for rom in roms]


def can_be_had(rom):
    return rom["status"] != "nodump" and any(k in rom for k in ("crc", "md5", "sha1", "sha256"))


def matches(rom, d):
    if not can_be_had(rom) or rom["size"] != d["size"]:
        return False
    if "crc" in rom and rom["crc"] != d["crc"]:
        return False
    for strongest in ("sha1", "md5", "sha256"):
        if strongest in rom:
            return rom[strongest] == d[strongest]
    return True


def verdict(all_entries, data):
    """(kind, game, rom name, indices of every entry matched)."""
    d = digests(data)
    matched = [i for i, (_, rom) in enumerate(all_entries) if matches(rom, d)]
    if matched:
        best = max(matched, key=lambda i: (RANK[all_entries[i][1]["status"] or "good"], -i))
        game, rom = all_entries[best]
        return KIND[rom["status"] or "good"], game, rom["name"], matched
    for game, rom in all_entries:
        if can_be_had(rom) and rom["size"] == d["size"] and rom.get("crc") == d["crc"]:
            return "mismatch", game, rom["name"], []
    return "none", None, None, []


def model(games, system, listed):
    """The expected JSON records' dat entries, summary and missing records,
    and the text summary and --missing lines."""
    all_entries = entries(games)
    had = set()
    counts = {"matched": 0, "verified": 0, "bad_dumps": 0, "mismatched": 0, "not_in_dat": 0,
              "unreadable": 0}
    per_item = []
    for name, data in listed:
        if data is None:
            counts["unreadable"] += 1
            per_item.append((name, None))
            continue
        kind, game, rom, matched = verdict(all_entries, data)
        had.update(matched)
        counts[{"verified": "matched", "good": "matched", "bad_dump": "bad_dumps",
                "mismatch": "mismatched", "none": "not_in_dat"}[kind]] += 1
        counts["verified"] += kind == "verified"
        per_item.append((name, {"system": system, "match": kind, "game": game, "rom": rom}))
    states, index = [], 0
    for game, roms in games:
        of = sum(1 for rom in roms if can_be_had(rom))
        have = sum(1 for k, rom in enumerate(roms) if can_be_had(rom) and index + k in had)
        index += len(roms)
        state = ("cannot" if of == 0 else "complete" if have == of else
                 "incomplete" if have else "missing")
        states.append((game, state, have, of))
    n = {s: sum(1 for g in states if g[1] == s) for s in ("complete", "incomplete", "missing", "cannot")}
    games_total = n["complete"] + n["incomplete"] + n["missing"]
    summary = dict(system=system, **{k: counts[k] for k in ("matched", "verified", "bad_dumps",
                                                            "mismatched", "not_in_dat")},
                   games_not_seen=n["incomplete"] + n["missing"], games=games_total,
                   complete=n["complete"], incomplete=n["incomplete"], missing=n["missing"],
                   unreadable=counts["unreadable"], cannot_be_had=n["cannot"])
    missing_records, missing_lines = [], []
    for game, state, have, of in states:
        if state == "missing":
            missing_records.append({"missing": game, "system": system})
            missing_lines.append("missing: " + game)
        elif state == "incomplete":
            missing_records.append({"missing": game, "system": system, "have": have, "of": of})
            missing_lines.append("incomplete: %s (%d of %d ROMs)" % (game, have, of))
    line = ("%s: %d of %d games complete, %d incomplete, %d missing; %d matched (%d verified), "
            "%d bad dumps, %d mismatched, %d not in DAT, %d unreadable" %
            (system, n["complete"], games_total, n["incomplete"], n["missing"], counts["matched"],
             counts["verified"], counts["bad_dumps"], counts["mismatched"], counts["not_in_dat"],
             counts["unreadable"]))
    return per_item, [{"summary": summary}] + missing_records, [line] + missing_lines


def run(romid, folder, args, streams=False):
    result = subprocess.run([romid] + args, cwd=folder, capture_output=True)
    if result.returncode != 0:
        raise SystemExit("romid %s: status %d: %s" % (args[:6], result.returncode, result.stderr[:300]))
    return (result.stdout, result.stderr) if streams else result.stdout


def differences(what, got, expected):
    if got == expected:
        return []
    for i, (a, b) in enumerate(zip(got, expected)):
        if a != b:
            return ["%s, entry %d:\n  romid: %s\n  model: %s" % (what, i, a, b)]
    return ["%s: romid gives %d entries, the model %d" % (what, len(got), len(expected))]


def check(romid, folder, seed):
    rng = random.Random(seed)
    os.makedirs(folder)
    order, listed, pool = make_collection(rng, folder)
    games = make_games(rng, pool)
    write_xml(os.path.join(folder, "model.xml"), games)
    write_text(os.path.join(folder, "model.dat"), games)
    dats = ["--dat", "model.xml", "--dat", "model.dat", "--missing"]
    xml_items, xml_tail, xml_lines = model(games, "Model XML", listed)
    text_items, text_tail, text_lines = model(games, "Model Text", listed)

    records = [json.loads(line) for line in run(romid, folder, ["--json"] + dats + order).splitlines()]
    problems = differences("item names", [r.get("name") for r in records[:len(listed)]],
                           [name for name, _ in listed])
    got = [r.get("dat") for r in records[:len(listed)]]
    expected = [None if x is None else [x, t] for (_, x), (_, t) in zip(xml_items, text_items)]
    problems += differences("verdicts", got, expected)
    problems += differences("summary and missing records", records[len(listed):], xml_tail + text_tail)

    text = run(romid, folder, dats + order, True)
    for threads in ("1", "8"):
        if run(romid, folder, ["--threads", threads] + dats + order, True) != text:
            problems.append("--threads %s changes the output" % threads)
    tail = [line for line in text[0].decode().splitlines()
            if not line.startswith("romid: ") and not line.startswith("    ")]
    problems += differences("summary and --missing lines", tail, xml_lines + text_lines)
    kinds = sorted({x["match"] for _, x in xml_items if x})
    return problems, kinds


def main():
    romid, work = sys.argv[1], sys.argv[2]
    seeds = [int(s) for s in sys.argv[3:]] or [1, 2, 3]
    shutil.rmtree(work, ignore_errors=True)
    failed = False
    for seed in seeds:
        problems, kinds = check(romid, os.path.join(work, str(seed)), seed)
        # Every kind of verdict must occur, or the comparison proves little.
        if kinds != sorted(["bad_dump", "good", "mismatch", "none", "verified"]):
            problems.append("seed %d gives only the verdicts %s" % (seed, kinds))
        for problem in problems[:10]:
            print("seed %d: %s" % (seed, problem))
        failed = failed or bool(problems)
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
