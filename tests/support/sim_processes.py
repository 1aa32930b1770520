# The simulator and ser2net as the Python tests start them (the labgrid
# driver's and the Python module's): each started with a config the test
# writes, on 127.0.0.1, and stopped by its own process id.
import os
import signal
import socket
import subprocess
import time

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


class Simulator:
    def __init__(self, vrxsim, folder, faults=(), extra=()):
        self.record = folder / 'record.txt'
        self.saved = folder / 'saved.bin'
        args = [vrxsim, '--record', str(self.record), '--save', str(self.saved)] + list(extra)
        for fault in faults:
            args += ['--fault', fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        name = self.process.stdout.readline().decode().strip()  # PTS<n>; ends with the process
        if not name.startswith('PTS'):
            stop(self.process)
            raise RuntimeError(f'vrxsim printed {name!r} instead of its port')
        self.port = name
        self.device = f'/dev/pts/{name[3:]}'

    def wait_for_output(self, text, deadline_s=DEADLINE_S):
        """Reads the simulator's stdout after its port line until text comes
        (with --announce-faults: "fault RULE" once the host waits on it)."""
        end = time.monotonic() + deadline_s
        seen = ''
        while text not in seen:
            if time.monotonic() > end:
                raise TimeoutError(f'vrxsim printed no {text!r} within {deadline_s} s')
            line = self.process.stdout.readline().decode()
            if not line:
                raise RuntimeError('vrxsim ended')
            seen += line

    def finish(self):
        """Stops the simulator and returns its record as a dict (first value of each key)."""
        stop(self.process)
        values = {}
        for line in self.record.read_text().splitlines():
            key, _, value = line.partition(' ')
            values.setdefault(key, value)
        return values


class Ser2net:
    """ser2net as labgrid's exporter starts it (default chardelay), with an
    RFC 2217 and a raw accepter in front of the same device."""

    def __init__(self, device, folder, chardelay=True, tls=None):
        """tls: (key, cert) files for a third accepter, RFC 2217 inside TLS."""
        self.ports = {'rfc2217': free_tcp_port(), 'raw': free_tcp_port()}
        config = folder / 'ser2net.yaml'
        options = '' if chardelay else '    chardelay: false\n'
        extra = ''
        if tls:
            self.ports['rfc2217+tls'] = free_tcp_port()
            extra = (f'connection: &rfc2217tls\n'
                     f'  accepter: telnet(rfc2217),ssl(key={tls[0]},cert={tls[1]}),tcp,127.0.0.1,'
                     f'{self.ports["rfc2217+tls"]}\n'
                     f'  connector: serialdev(nouucplock=true),{device},115200n81,local\n'
                     f'  options:\n'
                     f'    max-connections: 10\n{options}')
        config.write_text(
            f'connection: &rfc2217\n'
            f'  accepter: telnet(rfc2217,mode=server),tcp,127.0.0.1,{self.ports["rfc2217"]}\n'
            f'  connector: serialdev(nouucplock=true),{device},115200n81,local\n'
            f'  options:\n'
            f'    max-connections: 10\n{options}'
            f'connection: &raw\n'
            f'  accepter: tcp,127.0.0.1,{self.ports["raw"]}\n'
            f'  connector: serialdev(nouucplock=true),{device},115200n81,local\n'
            f'  options:\n'
            f'    max-connections: 10\n{options}' + extra)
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


