# Fixtures of the labgrid driver's tests: the emulator simulator on a
# pseudo-terminal, a ser2net in front of it configured as labgrid's exporter
# configures it, and a local labgrid environment (no coordinator).
#
# The programs come from the environment: ROMPUSH_BIN, VRXSIM_BIN and
# ROMPUSH_SOURCE_DIR (ctest sets them).
import os
import signal
import socket
import subprocess
import time

import pytest

DEADLINE_S = 10


def wait_until(predicate, what, deadline_s=DEADLINE_S):
    end = time.monotonic() + deadline_s
    while time.monotonic() < end:
        result = predicate()
        if result:
            return result
        time.sleep(0.02)
    raise TimeoutError(f'no {what} within {deadline_s} s')


def stop(process):
    """Ends a process this test started, by its PID, and reaps it."""
    if process.poll() is None:
        os.kill(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=DEADLINE_S)
    except subprocess.TimeoutExpired:
        os.kill(process.pid, signal.SIGKILL)
        process.wait()


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def listening_on(port):
    """Whether 127.0.0.1:port is listening, read from /proc/net/tcp (connecting
    to find out would open the serial device behind ser2net)."""
    wanted = f'0100007F:{port:04X}'
    with open('/proc/net/tcp', encoding='ascii') as table:
        return any(f[1] == wanted and f[3] == '0A'
                   for f in (line.split() for line in table.readlines()[1:]))


@pytest.fixture(scope='session')
def programs():
    paths = {name: os.environ.get(name) for name in ('ROMPUSH_BIN', 'VRXSIM_BIN', 'ROMPUSH_SOURCE_DIR')}
    missing = [name for name, path in paths.items() if not path]
    if missing:
        pytest.skip('not set: ' + ', '.join(missing))
    return paths


class Simulator:
    def __init__(self, vrxsim, folder, faults):
        self.record = folder / 'record.txt'
        args = [vrxsim, '--record', str(self.record)]
        for fault in faults:
            args += ['--fault', fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        name = self.process.stdout.readline().decode().strip()  # PTS<n>; ends with the process
        if not name.startswith('PTS'):
            stop(self.process)
            raise RuntimeError(f'vrxsim printed {name!r} instead of its port')
        self.device = f'/dev/pts/{name[3:]}'

    def finish(self):
        """Stops the simulator and returns its record as a dict (first value of each key)."""
        stop(self.process)
        values = {}
        for line in self.record.read_text().splitlines():
            key, _, value = line.partition(' ')
            values.setdefault(key, value)
        return values


@pytest.fixture
def simulator(programs, tmp_path, request):
    """vrxsim; faults from @pytest.mark.vrxsim_faults(...)."""
    marker = request.node.get_closest_marker('vrxsim_faults')
    sim = Simulator(programs['VRXSIM_BIN'], tmp_path, marker.args if marker else ())
    yield sim
    stop(sim.process)


class Ser2net:
    """ser2net as labgrid's exporter starts it (default chardelay), with an
    RFC 2217 and a raw accepter in front of the same device."""

    def __init__(self, device, folder):
        self.ports = {'rfc2217': free_tcp_port(), 'raw': free_tcp_port()}
        config = folder / 'ser2net.yaml'
        config.write_text(
            f'connection: &rfc2217\n'
            f'  accepter: telnet(rfc2217,mode=server),tcp,127.0.0.1,{self.ports["rfc2217"]}\n'
            f'  connector: serialdev(nouucplock=true),{device},115200n81,local\n'
            f'  options:\n'
            f'    max-connections: 10\n'
            f'connection: &raw\n'
            f'  accepter: tcp,127.0.0.1,{self.ports["raw"]}\n'
            f'  connector: serialdev(nouucplock=true),{device},115200n81,local\n')
        self.process = subprocess.Popen(['ser2net', '-n', '-c', str(config)],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for port in self.ports.values():
                wait_until(lambda p=port: listening_on(p) or self.process.poll() is not None,
                           f'ser2net listening on {port}')
            if self.process.poll() is not None:
                raise RuntimeError(f'ser2net ended with status {self.process.returncode}')
        except Exception:
            stop(self.process)
            raise


@pytest.fixture
def ser2net(simulator, tmp_path):
    try:
        subprocess.run(['ser2net', '-v'], capture_output=True, check=False)
    except FileNotFoundError:
        pytest.skip('ser2net is not installed')
    server = Ser2net(simulator.device, tmp_path)
    yield server
    stop(server.process)


def pytest_configure(config):
    config.addinivalue_line('markers', 'vrxsim_faults(*rules): --fault rules for vrxsim')
