#!/usr/bin/env python3
"""The cost of a download from Python (the rompush module) against the
program, on a paced line: the same image to the same simulator (vrxsim
--line-rate 115200), whole processes taken in turn, the ratio pair by pair.

    python3 bench/python_api.py [--build DIR] [--runs N] [--size BYTES] [--char]

Needs the build's Python module (build/python) and Debian's python3.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def hex_file(path, size):
    lines = []
    for offset in range(0, size, 16):
        if offset % 65536 == 0:
            upper = offset >> 16
            record = [2, 0, 0, 4, upper >> 8, upper & 0xFF]
            lines.append(':' + ''.join(f'{b:02X}' for b in record) + f'{(-sum(record)) & 0xFF:02X}')
        data = [(offset + k) * 13 % 256 for k in range(16)]
        record = [16, (offset >> 8) & 0xFF, offset & 0xFF, 0] + data
        lines.append(':' + ''.join(f'{b:02X}' for b in record) + f'{(-sum(record)) & 0xFF:02X}')
    lines.append(':00000001FF')
    with open(path, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')


def timed(argv, env=None):
    start = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env, check=False)
    if done.returncode != 0:
        raise RuntimeError(f'{argv[0]} exited {done.returncode}: {done.stderr.decode()}')
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default='build')
    parser.add_argument('--runs', type=int, default=3)
    parser.add_argument('--size', type=int, default=16384)
    parser.add_argument('--char', action='store_true', help='character transfer instead of blocks')
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with tempfile.TemporaryDirectory() as work:
        image = os.path.join(work, 'fw.hex')
        hex_file(image, args.size)
        sim = subprocess.Popen([f'{build}/tools/vrxsim/vrxsim', '--line-rate', '115200'],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            port = sim.stdout.readline().decode().strip()
            mode = [] if args.char else ['-W']
            program = [f'{build}/src/rompush', image, f'-C:{port}', '-E:6', '--no-progress'] + mode
            module = ['/usr/bin/python3', '-c',
                      'import sys, rompush; rompush.connect(sys.argv[2]).download('
                      'rompush.load_image(sys.argv[1]), eprom_type=6, block=sys.argv[3] == "block")',
                      image, port, 'char' if args.char else 'block']
            env = dict(os.environ, PYTHONPATH=f'{build}/python')
            pairs = []
            for _ in range(args.runs):
                pairs.append((timed(program), timed(module, env)))
        finally:
            sim.terminate()
            sim.wait()
    load = os.getloadavg()[0]
    cli = statistics.median(p for p, _ in pairs)
    py = statistics.median(m for _, m in pairs)
    ratio = statistics.median(m / p for p, m in pairs)
    kind = 'char' if args.char else 'block'
    print(f'{args.size} bytes {kind} at 115200 baud (paced), {args.runs} runs, load {load:.2f}: '
          f'program {cli:.3f} s, Python module {py:.3f} s, ratio {ratio:.4f}')


if __name__ == '__main__':
    sys.exit(main())
