#!/usr/bin/env python3
"""Writes a recorder-disk image for the disk reader's tests and benchmark.

The image is described by a JSON file (argument 1). Recordings are laid out
one after another: each gets the next free file index of its partition part,
the next free minute numbers of that part's minute table (one per started
minute) and one 128 KB data block per second. Every data block starts with
b"QELB", the file number, the position (second) and the block number as
little-endian 32-bit words, and is filled with the byte
(position * 31 + file number) & 0xFF. A recording may instead take its bytes
from a file ("content": path), cut into 128 KB blocks, the last one padded
with zeros.

The image is sparse: only the header, the tables and the blocks are written.
Damage is added with "patches" after the layout. The layout is printed as JSON.

Keys (all optional except path):
  path, size (bytes), kind, signature, partitions, first_data_sector,
  table_sector, first_block, data_blocks, partition_bits, extra,
  partition_times {"p": [[start 6], [end 6]]},
  recordings [{partition, part, channel, code, state, start [6], seconds,
               card, skip, unused, number, content}],
  patches [{"header"|"sector"|"file"|"minute": ..., "offset", "fmt", "value"}]
"""
import datetime
import json
import os
import struct
import sys

SECTOR = 512
BLOCK_SECTORS = 256
BLOCK = SECTOR * BLOCK_SECTORS
HEADER_SECTOR = 10000
BASE = {"VANTOREL RECDVR": 0x98768000, "VANTOREL DVRBKP": 0x98768000,
        "VANTOREL RECORD": 0x98764000, "VANTOREL BACKUP": 0x98764000}
BACKUP_KINDS = ("VANTOREL DVRBKP", "VANTOREL BACKUP")


def packed_time(t):
    y, mo, d, h, mi, s = t
    return struct.pack("<HHH", y, mo | (d << 4) | (h << 9), mi | (s << 6))


def plus_seconds(t, n):
    d = datetime.datetime(*t) + datetime.timedelta(seconds=n)
    return [d.year, d.month, d.day, d.hour, d.minute, d.second]


def block_bytes(number, position, block):
    head = b"QELB" + struct.pack("<III", number, position, block)
    fill = bytes([(position * 31 + number) & 0xFF])
    return head + fill * (BLOCK - len(head))


def main():
    spec = json.load(open(sys.argv[1]))
    kind = spec.get("kind", "VANTOREL RECORD")
    backup = kind in BACKUP_KINDS
    partitions = spec.get("partitions", 16 if backup else 4)
    signature = spec.get("signature",
                         BASE.get(kind, 0x98764000) + (0 if backup else partitions))
    first_data = spec.get("first_data_sector", 20480)
    next_block = spec.get("first_block", 1)
    table_sector = spec.get("table_sector", HEADER_SECTOR + 2)

    # Group the recordings by (partition, part), keeping their order.
    parts = {}
    for r in spec.get("recordings", []):
        parts.setdefault((r.get("partition", 1), r.get("part", 0)), []).append(r)

    writes = []          # (byte offset, bytes)
    layout = {"recordings": [], "tables": {}}
    header = bytearray(2 * SECTOR)
    header[0:16] = kind.encode().ljust(16, b"\0")[:16]
    struct.pack_into("<I", header, 16, signature)
    struct.pack_into("<I", header, 804, first_data)

    file_at = {}         # (partition, part, index) -> byte offset of the entry
    minute_at = {}       # (partition, part, minute) -> byte offset of the entry
    span = {}            # partition -> [first start, last end]
    for (p, part), recs in sorted(parts.items()):
        n = len(recs)
        file_sectors = (n + 7) // 8
        files = bytearray(file_sectors * SECTOR)
        minutes_used = sum((r["seconds"] + 59) // 60 for r in recs)
        minute_count = minutes_used  # minute numbers 0 .. minutes_used - 1
        minutes = bytearray(((minute_count - 1 + 4) // 4) * 4 * 128 if minute_count else 0)
        file_table = table_sector
        minute_table = table_sector + file_sectors
        table_sector = minute_table + len(minutes) // SECTOR
        struct.pack_into("<I", header, 48 + 64 * part + 4 * (p - 1), file_table)
        struct.pack_into("<I", header, 184 + 64 * part + 4 * (p - 1), minute_table)
        struct.pack_into("<I", header, 348 + 128 * part + 4 * (p - 1), 1)
        struct.pack_into("<I", header, 412 + 128 * part + 4 * (p - 1), n)
        layout["tables"]["%d/%d" % (p, part)] = [file_table, minute_table]
        minute = 0
        for i, r in enumerate(recs, 1):
            number = r.get("number", part * 100000000 + p * 1000000 + i)
            seconds = r["seconds"]
            start = r.get("start", [2024, 3, 1, 8, 0, 0])
            end = plus_seconds(start, seconds)
            first_block = next_block
            if "content" in r:
                data = open(r["content"], "rb").read()
                chunks = [data[k:k + BLOCK].ljust(BLOCK, b"\0") for k in range(0, len(data), BLOCK)]
                chunks = (chunks + [bytes(BLOCK)] * seconds)[:seconds]
            else:
                chunks = None
            for s in range(seconds):
                blk = first_block + s
                body = chunks[s] if chunks else block_bytes(number, s, blk)
                writes.append(((first_data + BLOCK_SECTORS * (blk - 1)) * SECTOR, body))
            next_block += seconds
            last_minute = minute + (seconds - 1) // 60
            flags = (r.get("code", 0) | (r.get("state", 0) << 3) |
                     ((r.get("channel", p) - 1) << 11) | (int(r.get("unused", False)) << 17))
            if p == 1 and part == 0 and i == 1 and "partition_bits" in spec:
                flags |= spec["partition_bits"] << 6
            entry = (packed_time(start) + packed_time(end) +
                     struct.pack("<IIIIII", number, flags, first_block, first_block + seconds - 1,
                                 minute, last_minute | (((seconds - 1) % 60) << 18)) +
                     struct.pack("<IH", 0, r.get("skip", 0)) +
                     r.get("card", "").encode()[:10].ljust(10, b"\0"))
            files[(i - 1) * 64:(i - 1) * 64 + len(entry)] = entry
            file_at[(p, part, i)] = file_table * SECTOR + (i - 1) * 64
            for k in range(last_minute - minute + 1):
                used = min(60, seconds - 60 * k)
                m = struct.pack("<IHBB", first_block - 1 + 60 * k, 60 * k, used, 0)
                m += b"".join(struct.pack("<H", 1 | (1 << 6)) for _ in range(used))
                off = (minute + k) * 128
                minutes[off:off + len(m)] = m
                minute_at[(p, part, minute + k)] = minute_table * SECTOR + off
            layout["recordings"].append({"number": number, "first_block": first_block,
                                         "last_block": first_block + seconds - 1,
                                         "minutes": [minute, last_minute]})
            first = datetime.datetime(*start)
            last = datetime.datetime(*end)
            sp = span.setdefault(p if not backup else 1, [first, last])
            sp[0] = min(sp[0], first)
            sp[1] = max(sp[1], last)
            minute = last_minute + 1
        writes.append((file_table * SECTOR, bytes(files)))
        writes.append((minute_table * SECTOR, bytes(minutes)))

    struct.pack_into("<I", header, 32, spec.get("data_blocks", next_block - 1))
    times = {int(k): v for k, v in spec.get("partition_times", {}).items()}
    for p in range(1, 17):
        if p in times:
            start, end = times[p]
        elif p in span:
            start = [getattr(span[p][0], a) for a in ("year", "month", "day", "hour", "minute", "second")]
            end = [getattr(span[p][1], a) for a in ("year", "month", "day", "hour", "minute", "second")]
        else:
            start, end = [2020, 1, 1, 0, 0, 0], [2020, 1, 1, 0, 0, 0]
        header[808 + 6 * (p - 1):814 + 6 * (p - 1)] = packed_time(start)
        header[904 + 6 * (p - 1):910 + 6 * (p - 1)] = packed_time(end)

    extra = spec.get("extra")
    if extra:
        struct.pack_into("<I", header, 328, extra["base"])
        word = 0
        for shift, key in ((0, "t1"), (16, "t2")):
            if key in extra:
                off, length = extra[key]
                word |= (off | (length << 14)) << shift
                body = bytes((i * 7 + shift) & 0xFF for i in range(length * SECTOR))
                writes.append(((extra["base"] + off) * SECTOR, body))
        struct.pack_into("<I", header, 1000, word)
    writes.append((HEADER_SECTOR * SECTOR, bytes(header)))

    end_of_data = (first_data + BLOCK_SECTORS * (next_block - 1)) * SECTOR
    size = spec.get("size", max(end_of_data, table_sector * SECTOR) + 1024 * SECTOR)
    with open(spec["path"], "wb") as f:
        f.truncate(size)
        for off, body in writes:
            if off + len(body) <= size:
                f.seek(off)
                f.write(body)
            elif off < size:
                f.seek(off)
                f.write(body[:size - off])
        for patch in spec.get("patches", []):
            if "header" in patch:
                off = HEADER_SECTOR * SECTOR + patch["header"]
            elif "sector" in patch:
                off = patch["sector"] * SECTOR
            elif "file" in patch:
                off = file_at[tuple(patch["file"])]
            else:
                off = minute_at[tuple(patch["minute"])]
            off += patch.get("offset", 0)
            f.seek(off)
            if "bytes" in patch:
                f.write(bytes.fromhex(patch["bytes"]))
            else:
                f.write(struct.pack(patch.get("fmt", "<I"), patch["value"]))
    json.dump(layout, sys.stdout)


if __name__ == "__main__":
    main()
