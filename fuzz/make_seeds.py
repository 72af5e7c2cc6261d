#!/usr/bin/env python3
"""Writes the seed corpora in fuzz/corpus/ from examples/ and the golden inputs.

The seeds are checked in; run this only to make them again (it replaces
fuzz/corpus/ as a whole). Each seed is kept small: long logs are cut into
pieces that start at a level separator.
"""
import hashlib
import pathlib
import shutil
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
GOLDEN = ROOT / "tests" / "golden" / "cases"
SEPARATOR = b"\x1d\x1e"
PIECE = 6000
RUN_SEPARATOR = b"\n=====LOG=====\n"


def distinct(paths):
    seen, out = set(), []
    for path in sorted(paths):
        data = path.read_bytes()
        digest = hashlib.sha1(data).hexdigest()
        if digest not in seen:
            seen.add(digest)
            out.append(data)
    return out


def log_pieces(log):
    """The log cut into pieces of about PIECE bytes, each from a separator."""
    if len(log) <= PIECE:
        return [log]
    starts = [0]
    at = log.find(SEPARATOR)
    while at >= 0:
        if at - starts[-1] >= PIECE // 2:
            starts.append(at)
        at = log.find(SEPARATOR, at + 1)
    return [log[s:s + PIECE] for s in starts]


def write(target, seeds):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    for i, seed in enumerate(seeds):
        (folder / f"seed-{i:02d}").write_bytes(seed)


def main():
    if CORPUS.exists():
        shutil.rmtree(CORPUS)
    example_ini = (ROOT / "examples" / "fragsum.ini").read_bytes()
    example_log = (ROOT / "examples" / "qconsole.log").read_bytes()
    inis = distinct([example_ini_path for example_ini_path in GOLDEN.glob("*/input/fragsum.ini")])
    logs = distinct([p for p in GOLDEN.glob("*/input/*") if p.suffix.lower() == ".log"])
    pieces = log_pieces(example_log) + logs

    # Text reader: byte 0 the rule, byte 1 the number of reads, the reads
    # (0 line, 1 text item, 2 number item), then the file.
    reads = bytes([0, 1, 2, 1, 1, 0, 2, 2, 1, 0, 1, 2])
    text = []
    for rule in (0, 1):
        for data in [example_ini[:3000], pieces[0][:2000], logs[-1][:1500],
                     b"a,\"b, c\" ,12 -3\r\n\x1a tail", b"x\n\ny\r\n\n\rz\x1a"]:
            text.append(bytes([rule, len(reads)]) + reads + data)
    write("text_reader", text)

    write("config_reader", [example_ini] + inis)

    # Player file: byte 0 the day kind, bytes 1-4 the day, bytes 5-6 the
    # length of the file, the file, then bookings.
    players = distinct(list(GOLDEN.glob("*/expected/plrdata/players.dat")))
    player_seeds = []
    for data in players[:3] + [b""]:
        data = data[:36 * 12]
        head = bytes([0]) + struct.pack("<hH", 362, 0) + struct.pack("<H", len(data))
        ops = b""
        for k in range(8):
            # a kill between two names of the file, a suicide, a new name
            ops += bytes([3, 5, k, 0, 5, k + 1, 1])
            ops += bytes([0, 5, k, 0])
            ops += bytes([8, 0, 5]) + b"New%02d" % k
        ops += bytes([9, 1])
        player_seeds.append(head + data + ops)
    write("player_file", player_seeds)

    write("run_log", pieces)

    pairs = []
    for case in sorted(GOLDEN.iterdir()):
        inputs = case / "input"
        if not inputs.is_dir():
            continue
        ini = inputs / "fragsum.ini"
        log = [p for p in inputs.iterdir() if p.suffix.lower() == ".log"]
        if ini.exists() and log:
            pairs.append(ini.read_bytes() + RUN_SEPARATOR + log[0].read_bytes()[:PIECE])
    pairs.append(example_ini + RUN_SEPARATOR + pieces[1])
    seen, unique = set(), []
    for pair in pairs:
        if pair not in seen:
            seen.add(pair)
            unique.append(pair)
    write("run_both", unique)


if __name__ == "__main__":
    main()
