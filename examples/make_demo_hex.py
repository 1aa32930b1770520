#!/usr/bin/env python3
"""Writes demo.hex, the example image of the README's demo.

8 KiB from address 0x0000 to 0x1FFF: a 4 KiB block of code-like bytes at
0x0000, a 2 KiB table with a text at 0x1800, and a gap between them that the
loader fills with 0xFF. Deterministic: running it again gives the same file.

    python3 examples/make_demo_hex.py > examples/demo.hex
"""
import sys


def code_block(size):
    state = 0x1234
    out = bytearray()
    while len(out) < size:
        state = (state * 75 + 74) % 65537
        out.append(state & 0xFF)
    return out


def table_block(size):
    text = b"rompush demo image - loaded by vrxsim over a pseudo-terminal\0"
    out = bytearray(text)
    out += bytes((i * 7) & 0xFF for i in range(size - len(out)))
    return out


def records(address, data, width=16):
    lines = []
    for offset in range(0, len(data), width):
        chunk = data[offset:offset + width]
        at = address + offset
        body = bytes([len(chunk), at >> 8 & 0xFF, at & 0xFF, 0]) + chunk
        check = (-sum(body)) & 0xFF
        lines.append(":" + body.hex().upper() + "%02X" % check)
    return lines


def main():
    lines = records(0x0000, code_block(0x1000)) + records(0x1800, table_block(0x800))
    lines.append(":00000001FF")
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
