#!/usr/bin/env python3
"""Transfer overhead, byte lanes at once, loading speed and scaling of rompush, in one run.

    python3 bench/run.py [--build DIR] [--runs N] [--quick] [--no-write]

Prints one table and (unless --quick or --no-write) writes bench/RESULTS.md
with the machine's description. Needs the build (cmake --build build),
srec_cat (package srecord) and, for the second loading peer, python3-intelhex.
--quick is a smoke run with small images that asserts nothing about speed.
"""

import argparse
import os
import platform
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


MEASURE = None  # the launcher built with the benchmarks (bench/measure.cpp)

# The paced lanes rows: the simulators' line rate, the image for each transfer
# mode and the runs, so that these rows take under 3 minutes (character
# transfer confirms every character: two character times and two wake-ups each).
LINE_RATE = 115200
PACED_SIZES = {"block": 65536, "char": 16384}
PACED_RUNS = 3


def run_timed(argv, stdout=subprocess.DEVNULL):
    """Runs argv to its end; returns (wall seconds, peak RSS in KiB, exit status)."""
    proc = subprocess.run([MEASURE] + argv, stdout=stdout, stderr=subprocess.PIPE, text=True)
    for line in proc.stderr.splitlines():
        if line.startswith("measure: "):
            wall, peak, status = line.split()[1:4]
            return float(wall), int(peak), int(status)
    raise RuntimeError("measure failed: %s" % proc.stderr)


class Peer:
    """A process that serves one download on a pseudo-terminal and prints its
    port on the first line of stdout."""

    def __init__(self, argv):
        self.proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = self.proc.stdout.readline().strip()
        if not self.port:
            raise RuntimeError("peer printed no port: %s" % " ".join(argv))

    def device(self):
        if self.port.startswith("/dev/"):
            return self.port
        return "/dev/pts/" + self.port[3:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def median_of(runs, measure):
    walls, peaks = [], []
    for _ in range(runs):
        wall, peak, status = measure()
        if status != 0:
            raise RuntimeError("a measured run failed with exit status %d" % status)
        walls.append(wall)
        peaks.append(peak)
    return statistics.median(walls), max(peaks)


def checked(result):
    wall, _, status = result
    if status != 0:
        raise RuntimeError("a measured run failed with exit status %d" % status)
    return wall


def transfer_bench(build, work, size, runs):
    """Runs rompush and the two baselines in turn, run after run, so that a
    drift of the machine hits all of them alike; ratios are taken pair by pair
    and their median reported."""
    image = os.path.join(work, "transfer.bin")
    with open(image, "wb") as f:
        f.write(random.Random(1).randbytes(size))
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = os.path.join(build, "tools", "vrxsim", "vrxsim")
    peer = os.path.join(build, "bench", "ack_peer")
    client = os.path.join(build, "bench", "baseline_client")
    rows = []
    for mode in ("block", "char"):
        def rompush_run():
            sim = Peer([vrxsim, "--exit-after-close"])
            try:
                args = [rompush, image, "-O:0", "-C:" + sim.port, "-E:6"]
                if mode == "block":
                    args.append("-W")
                return checked(run_timed(args))
            finally:
                sim.stop()

        def baseline_run(wait):
            ack = Peer([peer, image, mode])
            try:
                return checked(run_timed([client, ack.device(), image, mode, wait]))
            finally:
                ack.stop()

        ours, bounded, blocking = [], [], []
        for _ in range(runs):
            ours.append(rompush_run())
            bounded.append(baseline_run("poll"))
            blocking.append(baseline_run("blocking"))
        rows.append((mode, statistics.median(ours), statistics.median(bounded), statistics.median(blocking),
                     statistics.median(o / b for o, b in zip(ours, bounded)),
                     statistics.median(o / b for o, b in zip(ours, blocking))))
    return rows


def crc16_arc(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def check_download_record(record, saved, data, mode):
    """The simulator's record of one download to address 0 with -E:6: one
    connection, every command in its order, every data byte and the CRC as
    sent, the image saved as it is. A client out of step with its answers
    fails here instead of being timed."""
    with open(record) as f:
        values = dict(line.rstrip("\n").split(" ", 1) for line in f
                      if " " in line and not line.startswith(("log ", "connection ")))
    crc = "%04X" % crc16_arc(data)
    expected = {
        "connections": "1",
        "commands": "D 1 Q U E6 #00000000 S%08X %s &%s J00000000" % (len(data), "W" if mode == "block" else ":", crc),
        "transfer": mode,
        "data-bytes": str(len(data)),
        "data-complete": "yes",
        "crc-received": crc,
        "crc-computed": crc,
    }
    wrong = {key: (values.get(key), want) for key, want in expected.items() if values.get(key) != want}
    with open(saved, "rb") as f:
        if f.read() != data:
            wrong["saved image"] = ("differs", "the image")
    if wrong:
        raise RuntimeError("the simulator's record shows a wrong download: %s" % wrong)


def paced_line_bench(build, work, sizes, runs):
    """rompush and the minimal exchange client, each against the simulator
    paced like a 115200-baud line, run after run in turn: the line's time is
    the same for both, so the ratio is rompush's own share."""
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = os.path.join(build, "tools", "vrxsim", "vrxsim")
    client = os.path.join(build, "bench", "baseline_client")
    rows = []
    for mode in ("block", "char"):
        image = os.path.join(work, "paced-%s.bin" % mode)
        with open(image, "wb") as f:
            f.write(random.Random(2).randbytes(sizes[mode]))

        with open(image, "rb") as f:
            data = f.read()

        def on_paced_sim(argv_for):
            record = os.path.join(work, "paced.record")
            saved = os.path.join(work, "paced.saved")
            for path in (record, saved):
                if os.path.exists(path):
                    os.remove(path)
            sim = Peer([vrxsim, "--line-rate", str(LINE_RATE), "--exit-after-close",
                        "--record", record, "--save", saved])
            try:
                wall = checked(run_timed(argv_for(sim)))
                sim.proc.wait(timeout=30)  # it writes its record as it ends
            finally:
                sim.stop()
            check_download_record(record, saved, data, mode)
            return wall

        ours, baseline = [], []
        for _ in range(runs):
            ours.append(on_paced_sim(lambda sim: [rompush, image, "-O:0", "-C:" + sim.port, "-E:6"] +
                                     (["-W"] if mode == "block" else [])))
            baseline.append(on_paced_sim(lambda sim: [client, sim.device(), image, mode, "poll"]))
        rows.append((mode, sizes[mode], statistics.median(ours), statistics.median(baseline),
                     statistics.median(o / b for o, b in zip(ours, baseline))))
    return rows


def trace_bench(build, work, sizes, runs):
    """rompush with and without --trace FILE against the simulator paced like
    a 115200-baud line, run after run in turn, ratios pair by pair; and the
    trace's size per exchange (per line of bytes sent)."""
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = os.path.join(build, "tools", "vrxsim", "vrxsim")
    trace = os.path.join(work, "paced.trace")
    rows = []
    for mode in ("block", "char"):
        image = os.path.join(work, "trace-%s.bin" % mode)
        with open(image, "wb") as f:
            f.write(random.Random(3).randbytes(sizes[mode]))

        def one(traced):
            sim = Peer([vrxsim, "--line-rate", str(LINE_RATE), "--exit-after-close"])
            try:
                args = [rompush, image, "-O:0", "-C:" + sim.port, "-E:6"] + (["-W"] if mode == "block" else [])
                return checked(run_timed(args + (["--trace", trace] if traced else [])))
            finally:
                sim.stop()

        plain, traced = [], []
        for _ in range(runs):
            plain.append(one(False))
            traced.append(one(True))
        with open(trace, "rb") as f:
            text = f.read()
        exchanges = sum(1 for line in text.split(b"\n") if b"  ->  " in line)
        rows.append((mode, sizes[mode], statistics.median(plain), statistics.median(traced),
                     statistics.median(t / p for t, p in zip(traced, plain)), len(text), exchanges))
    return rows


def trace_table(say, rows):
    say("| transfer | image | without | with --trace | ratio | trace | exchanges | bytes per exchange |")
    say("|---|---|---|---|---|---|---|---|")
    for mode, size, plain, traced, ratio, trace_bytes, exchanges in rows:
        say("| %s | %d bytes | %.3f s | %.3f s | %.3f | %d bytes | %d | %.0f |" %
            (mode, size, plain, traced, ratio, trace_bytes, exchanges, trace_bytes / exchanges))
    say()


def busy_cpu_seconds():
    """CPU seconds the whole machine has been busy since boot (every process, not
    only ours), from the first line of /proc/stat: user, nice, system, irq and
    softirq time; idle, iowait and steal left out."""
    with open("/proc/stat") as f:
        fields = f.readline().split()
    user, nice, system, _idle, _iowait, irq, softirq = (int(v) for v in fields[1:8])
    return (user + nice + system + irq + softirq) / os.sysconf("SC_CLK_TCK")


def lanes_bench(build, work, sizes, runs, line_rate=None):
    """N byte lanes of one image to N simulators at once (-C:P0,P1,... --lanes=N)
    against one lane of them alone (--lanes=N --lane=0 to one simulator), run
    after run in turn; the ratio is taken pair by pair and its median reported,
    with the machine's busy CPU seconds during each run. sizes: the image size
    for each transfer mode. line_rate paces the simulators like a serial line
    of that many baud."""
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = [os.path.join(build, "tools", "vrxsim", "vrxsim"), "--exit-after-close"]
    if line_rate:
        vrxsim += ["--line-rate", str(line_rate)]
    rows = []
    for mode in ("block", "char"):
        extra = ["-W"] if mode == "block" else []
        image = os.path.join(work, "lanes%d.bin" % sizes[mode])
        with open(image, "wb") as f:
            f.write(random.Random(2).randbytes(sizes[mode]))
        for lanes in (2, 4):
            def timed(sim_count, lane_args):
                sims = [Peer(vrxsim) for _ in range(sim_count)]
                try:
                    ports = ",".join(sim.port for sim in sims)
                    busy = busy_cpu_seconds()
                    wall = checked(run_timed([rompush, image, "-O:0", "-C:" + ports, "-E:6",
                                              "--lanes=%d" % lanes] + lane_args + extra))
                    return wall, busy_cpu_seconds() - busy
                finally:
                    for sim in sims:
                        sim.stop()

            alone, parallel = [], []
            for _ in range(runs):
                alone.append(timed(1, ["--lane=0"]))
                parallel.append(timed(lanes, []))
            rows.append((mode, sizes[mode], lanes,
                         statistics.median(w for w, _ in alone), statistics.median(b for _, b in alone),
                         statistics.median(w for w, _ in parallel), statistics.median(b for _, b in parallel),
                         statistics.median(p[0] / a[0] for p, a in zip(parallel, alone))))
    return rows


def lanes_table(say, rows, cores):
    say("| transfer | image | lanes | one lane alone | busy CPU | all lanes at once | busy CPU | ratio |")
    say("|---|---|---|---|---|---|---|---|")
    for mode, size, lanes, alone, alone_busy, parallel, parallel_busy, ratio in rows:
        say("| %s | %d KiB | %d | %.3f s | %.2f s (%.2f) | %.3f s | %.2f s (%.2f) | %.3f |" %
            (mode, size // 1024, lanes, alone, alone_busy, alone_busy / (alone * cores),
             parallel, parallel_busy, parallel_busy / (parallel * cores), ratio))
    say()


def free_loopback_port():
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listens(port):
    """True when a socket listens on 127.0.0.1:port (from /proc/net/tcp: no connection made)."""
    wanted = "0100007F:%04X" % port
    with open("/proc/net/tcp") as table:
        return any(f[1] == wanted and f[3] == "0A" for f in (line.split() for line in table) if len(f) > 3)


class Ser2net:
    """ser2net on 127.0.0.1 in front of a pseudo-terminal: a telnet(rfc2217)
    and a raw accepter, with ser2net's default options or with chardelay off;
    with a certificate and its key also telnet(rfc2217) inside TLS."""

    def __init__(self, work, device, chardelay=True, tls=None):
        self.rfc2217, self.raw = free_loopback_port(), free_loopback_port()
        self.rfc2217_tls = free_loopback_port() if tls else None
        options = "" if chardelay else "  options:\n    chardelay: false\n"
        config = os.path.join(work, "ser2net.yaml")
        accepters = [("rfc", "telnet(rfc2217),tcp,127.0.0.1,%d" % self.rfc2217),
                     ("raw", "tcp,127.0.0.1,%d" % self.raw)]
        if tls:
            accepters.append(("tls", "telnet(rfc2217),ssl(key=%s,cert=%s),tcp,127.0.0.1,%d"
                              % (tls[1], tls[0], self.rfc2217_tls)))
        with open(config, "w") as f:
            for name, accepter in accepters:
                f.write("connection: &%s\n  accepter: %s\n  connector: serialdev,%s,115200n82,local\n%s"
                        % (name, accepter, device, options))
        self.proc = subprocess.Popen(["ser2net", "-n", "-c", config], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        ports = [p for p in (self.rfc2217, self.raw, self.rfc2217_tls) if p]
        deadline = time.monotonic() + 10
        while not all(listens(p) for p in ports):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.stop()
                raise RuntimeError("ser2net did not listen within 10 s")
            time.sleep(0.01)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=10)


def make_certificate(work):
    """A self-signed certificate for 127.0.0.1 and its key (openssl req), or
    None without openssl."""
    if shutil.which("openssl") is None:
        return None
    cert, key = os.path.join(work, "server.crt"), os.path.join(work, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def network_bench(build, work, block_size, char_size, runs):
    """The same downloads on the pseudo-terminal directly and through ser2net
    on loopback, run after run in turn; the ratio is taken pair by pair. With
    openssl, rfc2217+tls:// too (its ratio to plain rfc2217:// comes second)."""
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = os.path.join(build, "tools", "vrxsim", "vrxsim")
    images = {}
    for mode, size in (("block", block_size), ("char", char_size)):
        images[mode] = os.path.join(work, "net-%s.bin" % mode)
        with open(images[mode], "wb") as f:
            f.write(random.Random(2).randbytes(size))

    certificate = make_certificate(work)

    def one(mode, route):
        sim = Peer([vrxsim])
        server = None
        try:
            port = sim.port
            tls_args = []
            if route != "pty":
                scheme, chardelay = route.split("/")
                server = Ser2net(work, sim.device(), chardelay == "default", certificate)
                number = {"rfc2217": server.rfc2217, "tcp": server.raw,
                          "rfc2217+tls": server.rfc2217_tls}[scheme]
                port = "%s://127.0.0.1:%d" % (scheme, number)
                if scheme == "rfc2217+tls":
                    tls_args = ["--tls-ca", certificate[0]]
            args = ([rompush, images[mode], "-O:0", "-C:" + port, "-E:6"] + tls_args +
                    (["-W"] if mode == "block" else []))
            return checked(run_timed(args))
        finally:
            if server:
                server.stop()
            sim.stop()

    routes = ("pty", "rfc2217/default", "rfc2217/nodelay", "tcp/nodelay") + (
        ("rfc2217+tls/nodelay",) if certificate else ())
    rows = []
    tls_ratios = []
    for mode in ("block", "char"):
        times = {route: [] for route in routes}
        for _ in range(runs):
            for route in routes:
                times[route].append(one(mode, route))
        for route in routes:
            ratio = statistics.median(o / b for o, b in zip(times[route], times["pty"]))
            exchanges = (block_size // 128 if mode == "block" else char_size)
            rows.append((mode, route, statistics.median(times[route]), ratio,
                         statistics.median(times[route]) / exchanges * 1000))
        if certificate:
            tls_ratios.append((mode, statistics.median(
                t / p for t, p in zip(times["rfc2217+tls/nodelay"], times["rfc2217/nodelay"]))))
    return rows, tls_ratios


def make_hex(work, size, name, fmt="-intel", ext=".hex"):
    """An Intel HEX file (linear addressing, 32 data bytes a record) of `size`
    bytes of data from address 0, with a few gaps; with fmt="-motorola" the
    same as S-records (S3, 32 data bytes a record)."""
    data = os.path.join(work, name + ".data")
    with open(data, "wb") as f:
        f.write(random.Random(size).randbytes(size))
    hexfile = os.path.join(work, name + ext)
    gaps = []
    for k in range(1, 4):
        start = size * k // 4
        gaps += ["-exclude", hex(start), hex(start + max(16, size // 256))]
    subprocess.run(["srec_cat", data, "-binary"] + gaps +
                   ["-o", hexfile, fmt, "-address-length=4", "-Output_Block_Size=32"],
                   check=True)
    os.remove(data)
    return hexfile


def srecord_loading_bench(build, work, srecfile, runs):
    load = os.path.join(build, "bench", "load_image")
    out = os.path.join(work, "out.bin")
    return [("rompush (LoadSRecordFile)", median_of(runs, lambda: run_timed([load, srecfile]))),
            ("srec_cat -motorola -o -binary",
             median_of(runs, lambda: run_timed(["srec_cat", srecfile, "-motorola", "-o", out, "-binary"])))]


def loading_bench(build, work, hexfile, runs, intelhex_python):
    load = os.path.join(build, "bench", "load_image")
    out = os.path.join(work, "out.bin")
    rows = []
    ours = median_of(runs, lambda: run_timed([load, hexfile]))
    rows.append(("rompush (LoadIntelHexFile)", ours))
    rows.append(("srec_cat -intel -o -binary",
                 median_of(runs, lambda: run_timed(["srec_cat", hexfile, "-intel", "-o", out, "-binary"]))))
    if intelhex_python:
        script = ("import sys\nfrom intelhex import IntelHex\n"
                  "IntelHex(sys.argv[1]).tobinfile(sys.argv[2])\n")
        rows.append(("python3 intelhex",
                     median_of(max(1, runs // 2), lambda: run_timed([intelhex_python, "-c", script, hexfile, out]))))
    return rows


def hex_record(address, kind, data):
    fields = [len(data), (address >> 8) & 0xFF, address & 0xFF, kind] + list(data)
    return ":" + "".join("%02X" % b for b in fields) + "%02X\n" % (-sum(fields) & 0xFF)


def srec_record(kind, address, data):
    address_bytes = {1: 2, 2: 3, 3: 4, 7: 4, 8: 3, 9: 2}[kind]
    fields = [address_bytes + len(data) + 1] + list(address.to_bytes(address_bytes, "big")) + list(data)
    return "S%d" % kind + "".join("%02X" % b for b in fields) + "%02X\n" % (~sum(fields) & 0xFF)


def elf32_segments(segments):
    """An ELF32 little-endian file with one PT_LOAD segment per (address, data)
    and no section table."""
    header_size, entry_size = 52, 32
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, header_size, 0, 0, header_size, entry_size,
                          len(segments), 40, 0, 0)
    table, offset = b"", header_size + entry_size * len(segments)
    for address, data in segments:
        table += struct.pack("<IIIIIIII", 1, offset, address, address, len(data), len(data), 5, 1)
        offset += len(data)
    return header + table + b"".join(data for _, data in segments)


def elf32_sections(address_of, count, byte=b"\x5A"):
    """An ELF32 little-endian file whose count one-byte PROGBITS sections
    (section 1 ... count, at address_of(i)) all share the file's one data byte."""
    header_size, entry_size = 52, 40
    data_offset = header_size
    table_offset = data_offset + 4
    header = b"\x7fELF" + bytes([1, 1, 1]) + bytes(9)
    header += struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, 0, 0, table_offset, 0, header_size, 0, 0,
                          entry_size, count + 1, 0)
    table = bytes(entry_size)
    for i in range(1, count + 1):
        table += struct.pack("<IIIIIIIIII", 0, 1, 2, address_of(i), data_offset, 1, 0, 0, 1, 0)
    return header + byte + bytes(3) + table


def scattered_files(work):
    """Little data scattered over a wide span, each isolated byte far from the
    next: name -> path. In Intel HEX and S37, 32768 one-byte records 64 KiB
    apart (in "lanes.hex" each byte moved by i % 4, so that four lanes all get
    data); in ELF, 26,000 one-byte sections that share one file byte; and four
    data bytes spread over 2 GiB."""
    files = {}
    hex_text, srec_text, lanes_text = [], [], []
    for i in range(32768):
        hex_text.append(hex_record(0, 4, bytes([i >> 8, i & 0xFF])) + hex_record(0, 0, bytes([i & 0xFF])))
        lanes_text.append(hex_record(0, 4, bytes([i >> 8, i & 0xFF])) + hex_record(i % 4, 0, bytes([i & 0xFF])))
        srec_text.append(srec_record(3, i << 16, bytes([i & 0xFF])))
    files["scattered.hex"] = ("".join(hex_text) + hex_record(0, 1, b"")).encode()
    files["scattered-lanes.hex"] = ("".join(lanes_text) + hex_record(0, 1, b"")).encode()
    files["scattered.s37"] = ("".join(srec_text) + srec_record(7, 0, b"")).encode()
    files["scattered.elf"] = elf32_sections(lambda i: i << 16, 26000)
    spread = [0, 0x2AAAAAAA, 0x55555554, 0x7FFFFFFE]
    files["spread.hex"] = "".join(hex_record(0, 4, bytes([a >> 24, (a >> 16) & 0xFF])) +
                                  hex_record(a & 0xFFFF, 0, bytes([k + 1])) for k, a in enumerate(spread))
    files["spread.hex"] = (files["spread.hex"] + hex_record(0, 1, b"")).encode()
    paths = {}
    for name, content in files.items():
        paths[name] = os.path.join(work, name)
        with open(paths[name], "wb") as f:
            f.write(content)
    return paths


def huge_span_bench(build, work, runs):
    """Little data over a wide span: four data bytes spanning 2 GiB - 1 in
    every format (Intel HEX, S37, ELF32 with two PT_LOAD segments), a 2 GiB - 1
    sparse binary, and the scattered files (scattered_files): --map (also of
    four byte lanes), and a download with -E:6 against vrxsim (one simulator
    per lane) that ends with the size abort (exit status 100). Goal: under
    1 s and 16 MiB each."""
    top = 0x7FFFFFFD  # the last two bytes end at 2^31 - 2
    files = {}
    files["span.hex"] = (hex_record(0, 0, b"\x01\x02") + hex_record(0, 4, bytes([top >> 24, (top >> 16) & 0xFF])) +
                         hex_record(top & 0xFFFF, 0, b"\x03\x04") + hex_record(0, 1, b"")).encode()
    files["span.s37"] = (srec_record(3, 0, b"\x01\x02") + srec_record(3, top, b"\x03\x04") +
                         srec_record(7, 0, b"")).encode()
    files["span.elf"] = elf32_segments([(0, b"\x01\x02"), (top, b"\x03\x04")])
    for name, content in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(content)
    sparse = os.path.join(work, "sparse.bin")
    with open(sparse, "wb") as f:
        f.truncate((1 << 31) - 1)
    scattered = scattered_files(work)
    rompush = os.path.join(build, "src", "rompush")
    vrxsim = os.path.join(build, "tools", "vrxsim", "vrxsim")
    map_and_download = ("--map", "download")
    cases = (("Intel HEX, 4 bytes spanning 2 GiB", os.path.join(work, "span.hex"), [], map_and_download),
             ("S37, 4 bytes spanning 2 GiB", os.path.join(work, "span.s37"), [], map_and_download),
             ("ELF32, 2 PT_LOAD, 4 bytes spanning 2 GiB", os.path.join(work, "span.elf"), [], map_and_download),
             ("2 GiB - 1 sparse binary", sparse, ["-O:0"], map_and_download),
             ("Intel HEX, 32768 one-byte records 64 KiB apart", scattered["scattered.hex"], ["-W"],
              map_and_download + ("--map --lanes=4",)),
             ("S37, 32768 one-byte records 64 KiB apart", scattered["scattered.s37"], ["-W"],
              map_and_download + ("--map --lanes=4",)),
             ("ELF32, 26000 one-byte sections sharing one file byte", scattered["scattered.elf"], ["-W"],
              map_and_download + ("--map --lanes=4",)),
             ("Intel HEX, 4 bytes spread over 2 GiB", scattered["spread.hex"], [],
              ("--map --lanes=4", "download --lanes=2 --lane=0", "download --lanes=4")),
             ("Intel HEX, 32768 bytes 64 KiB apart moved by i % 4", scattered["scattered-lanes.hex"], ["-W"],
              ("--map --lanes=4", "download --lanes=4")))
    rows = []
    for name, image, extra, modes in cases:
        for mode in modes:
            words = mode.split()
            walls, peaks = [], []
            for _ in range(runs):
                if words[0] == "--map":
                    wall, peak, status = run_timed([rompush, "--map", image] + words[1:] +
                                                   [a for a in extra if a != "-W"])
                    expected = 0
                else:
                    lanes = 4 if "--lanes=4" in words else 1
                    sims = [Peer([vrxsim, "--exit-after-close"]) for _ in range(lanes)]
                    try:
                        ports = ",".join(sim.port for sim in sims)
                        wall, peak, status = run_timed([rompush, image, "-C:" + ports, "-E:6"] + words[1:] + extra)
                    finally:
                        for sim in sims:
                            sim.stop()
                    expected = 100
                if status != expected:
                    raise RuntimeError("%s %s: exit status %d, not %d" % (name, mode, status, expected))
                walls.append(wall)
                peaks.append(peak)
            rows.append((name, mode, os.path.getsize(image), statistics.median(walls), max(peaks)))
    return rows


class LoadSampler:
    """The machine's 1-minute load average, sampled every few seconds while
    the benchmarks run (other work on the machine shows in it)."""

    def __init__(self, every=5.0):
        self.samples = [os.getloadavg()[0]]
        self.every = every
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.done.wait(self.every):
            self.samples.append(os.getloadavg()[0])

    def stop(self):
        self.done.set()
        self.thread.join()
        self.samples.append(os.getloadavg()[0])
        return "%.2f to %.2f (median %.2f)" % (min(self.samples), max(self.samples),
                                              statistics.median(self.samples))


def machine_description():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = ""
    try:
        with open("/proc/meminfo") as f:
            mem = "%.0f GiB" % (int(f.readline().split()[1]) / 1048576)
    except OSError:
        pass
    return "%s, %d cores, %s, %s %s" % (cpu, os.cpu_count() or 0, mem, platform.system(), platform.release())


def python_with_intelhex():
    """The first Python that can import intelhex (Debian's python3-intelhex
    lives in the system Python, which may not be the first python3 on PATH)."""
    for python in ("/usr/bin/python3", sys.executable, shutil.which("python3")):
        if python and subprocess.run([python, "-c", "import intelhex"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--quick", action="store_true", help="smoke run: small images, one run, no RESULTS.md")
    parser.add_argument("--no-write", action="store_true", help="do not write bench/RESULTS.md")
    parser.add_argument("--trace-only", action="store_true",
                        help="only the rows of --trace on the paced line, printed; no RESULTS.md")
    args = parser.parse_args()
    global MEASURE
    MEASURE = os.path.join(args.build, "bench", "measure")
    if shutil.which("srec_cat") is None:
        sys.exit("bench: srec_cat not found (Debian package srecord)")
    runs = 1 if args.quick else args.runs
    transfer_size = 4096 if args.quick else 65536
    paced_sizes = {"block": 4096, "char": 4096} if args.quick else PACED_SIZES
    paced_runs = min(runs, PACED_RUNS)
    cores = os.cpu_count() or 1
    load_sizes = [65536] if args.quick else [65536, 1 << 20, 16 << 20]
    intelhex = python_with_intelhex()

    lines = []
    say = lambda text="": (print(text, flush=True), lines.append(text))
    load_sampler = LoadSampler()
    with tempfile.TemporaryDirectory(prefix="rompush-bench-") as work:
        if args.trace_only:
            trace_table(say, trace_bench(args.build, work, paced_sizes, paced_runs))
            print("Load average (1 min) during the run: %s" % load_sampler.stop())
            return
        say("## Transfer overhead (%d-byte image, whole-process time, median of %d runs taken in turn)" %
            (transfer_size, runs))
        say()
        say("Baseline: the same writes and waits with poll() + read() and a 1500 ms bound, against a")
        say("minimal peer that ACKs at once. Reference: the same with unbounded blocking read()s, which")
        say("a host that must not hang on a silent emulator cannot use.")
        say()
        say("| transfer | rompush + vrxsim | baseline + minimal peer | ratio | blocking reference | ratio to reference |")
        say("|---|---|---|---|---|---|")
        for mode, ours, bounded, blocking, ratio, ratio_blocking in transfer_bench(args.build, work, transfer_size, runs):
            say("| %s | %.3f s | %.3f s | %.3f | %.3f s | %.3f |" % (mode, ours, bounded, ratio, blocking, ratio_blocking))
        say()

        say("## Byte lanes at once (%d-byte image, whole-process time, median of %d runs taken in turn)" %
            (transfer_size, runs))
        say()
        say("Every lane to its own simulator at the same time (-C:P0,P1,... --lanes=N) against one")
        say("lane of the same image alone (--lanes=N --lane=0 to one simulator).")
        say()
        say("The simulators answer as fast as the pseudo-terminal goes. Busy CPU is the whole")
        say("machine's (/proc/stat, every process on it), with its share of the %d cores during the run;" % cores)
        say("it counts in the kernel's 10 ms ticks, so that a run of a few ticks shows it only roughly.")
        say()
        lanes_table(say, lanes_bench(args.build, work, {"block": transfer_size, "char": transfer_size}, runs), cores)

        say("## Byte lanes at once on paced lines (%d baud, whole-process time, median of %d runs taken in turn)" %
            (LINE_RATE, paced_runs))
        say()
        say("The same with every simulator paced like a serial line (vrxsim --line-rate %d, 11 bits" % LINE_RATE)
        say("a character: each character received or sent takes its time on the line), as a real")
        say("emulator is. Goal: all lanes at once within 1.2 times one lane alone.")
        say()
        lanes_table(say, lanes_bench(args.build, work, paced_sizes, paced_runs, LINE_RATE), cores)

        say("## The paced line as the yardstick (%d baud, whole-process time, median of %d runs taken in turn)" %
            (LINE_RATE, paced_runs))
        say()
        say("rompush and the minimal exchange client (the baseline above) each against vrxsim")
        say("--line-rate %d: the line's own time is the same for both, so the ratio is rompush's" % LINE_RATE)
        say("share of a real line's time. Goal: at most 1.02 for block, 1.05 for character transfer.")
        say()
        say("| transfer | image | rompush | baseline client | ratio |")
        say("|---|---|---|---|---|")
        for mode, size, ours, baseline, ratio in paced_line_bench(args.build, work, paced_sizes, paced_runs):
            say("| %s | %d bytes | %.3f s | %.3f s | %.3f |" % (mode, size, ours, baseline, ratio))
        say()

        say("## The trace's cost on the paced line (%d baud, whole-process time, median of %d runs taken in turn)" %
            (LINE_RATE, paced_runs))
        say()
        say("rompush with --trace FILE against rompush without it, each against vrxsim --line-rate %d," % LINE_RATE)
        say("run after run in turn, ratios pair by pair. Goal: at most 1.02 for block, 1.05 for")
        say("character transfer. An exchange is a line of bytes sent and the line of its answer.")
        say()
        trace_table(say, trace_bench(args.build, work, paced_sizes, paced_runs))

        if shutil.which("ser2net") is None:
            say("(ser2net not installed: no network rows; bash tools/deps.sh bench)")
        else:
            char_size = 4096
            say("## Network ports: ser2net on loopback beside the pseudo-terminal (%d-byte block, "
                "%d-byte character transfer, median of %d taken in turn)" % (transfer_size, char_size, runs))
            say()
            say("ser2net 'default' has its options as installed (chardelay on: it holds bytes from the")
            say("serial side back for at least 1 ms); 'nodelay' sets `chardelay: false`. A 40 ms stall")
            say("(Nagle's algorithm with a delayed ACK) would show as 40 ms or more per exchange.")
            say()
            say("| transfer | port | time | ratio to the pty | per exchange |")
            say("|---|---|---|---|---|")
            rows, tls_ratios = network_bench(args.build, work, transfer_size, char_size, runs)
            for mode, route, wall, ratio, per in rows:
                say("| %s | %s | %.3f s | %.2f | %.2f ms |" % (mode, route, wall, ratio, per))
            say()
            if tls_ratios:
                say("rfc2217+tls:// (the server's certificate checked) to plain rfc2217://, both nodelay,")
                say("pair by pair: " + ", ".join("%s %.3f" % r for r in tls_ratios) +
                    " (goal: at most 1.1).")
                say()

        files = {size: make_hex(work, size, "load%d" % size) for size in load_sizes}
        biggest = load_sizes[-1]
        say("## Loading (%d bytes of data, %.1f MB Intel HEX file, median of %d)" %
            (biggest, os.path.getsize(files[biggest]) / 1e6, runs))
        say()
        say("| loader | time | peak memory | time / srec_cat |")
        say("|---|---|---|---|")
        loading = loading_bench(args.build, work, files[biggest], runs, intelhex)
        srec_time = loading[1][1][0]
        for name, (wall, peak) in loading:
            say("| %s | %.3f s | %.1f MiB | %.3f |" % (name, wall, peak / 1024, wall / srec_time))
        say()

        srecfile = make_hex(work, biggest, "srec%d" % biggest, "-motorola", ".s37")
        say("## Loading Motorola S-records (%d bytes of data, %.1f MB S37 file, median of %d)" %
            (biggest, os.path.getsize(srecfile) / 1e6, runs))
        say()
        say("| loader | time | peak memory | peak - data | time / srec_cat |")
        say("|---|---|---|---|---|")
        srec_rows = srecord_loading_bench(args.build, work, srecfile, runs)
        srec_time = srec_rows[1][1][0]
        for name, (wall, peak) in srec_rows:
            say("| %s | %.3f s | %.1f MiB | %.1f MiB | %.3f |" %
                (name, wall, peak / 1024, (peak * 1024 - biggest) / 1048576, wall / srec_time))
        os.remove(srecfile)
        say()

        say("## Huge spans, little data (--map, and -E:6 against vrxsim to the size abort; median of %d)" % runs)
        say()
        say("Memory and time follow the data, not the span, also over four byte lanes.")
        say()
        say("| image | run | file | time | peak memory |")
        say("|---|---|---|---|---|")
        for name, mode, file_size, wall, peak in huge_span_bench(args.build, work, runs):
            say("| %s | %s | %d bytes | %.3f s | %.1f MiB |" % (name, mode, file_size, wall, peak / 1024))
        say()

        say("## Scaling of rompush's loading")
        say()
        say("| data | file | time | peak memory | peak - data |")
        say("|---|---|---|---|---|")
        load = os.path.join(args.build, "bench", "load_image")
        for size in load_sizes:
            wall, peak = median_of(runs, lambda: run_timed([load, files[size]]))
            say("| %d KiB | %.1f MB | %.4f s | %.1f MiB | %.1f MiB |" %
                (size // 1024, os.path.getsize(files[size]) / 1e6, wall, peak / 1024, (peak * 1024 - size) / 1048576))
    load_average = load_sampler.stop()
    print("Load average (1 min) during the run: %s" % load_average)
    if not args.quick and not args.no_write:
        with open(os.path.join(ROOT, "bench", "RESULTS.md"), "w") as f:
            f.write("# Benchmark results\n\n")
            f.write("Machine: %s.\n\n" % machine_description())
            f.write("Load average (1 min) during the run, sampled every 5 s: %s.\n\n" % load_average)
            f.write("Reproduce: `cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && "
                    "cmake --build build -j && python3 bench/run.py`\n\n")
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
