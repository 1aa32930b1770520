# The Python module rompush against the simulator: downloads over a
# pseudo-terminal and over ser2net (rfc2217:// and tcp://), the image the
# emulator holds equal to what srec_cat makes of the file; progress; a NACK;
# Ctrl-C in the middle of a paced transfer and a download after it; two
# lanes; command mode; the GIL released while a download runs.
import os
import signal
import socket
import subprocess
import threading
import time

import pytest

import rompush


def hex_image(path, size, address=0, gap=None):
    """An Intel HEX file of size pattern bytes at address; gap=(first, end)
    leaves those offsets out (the emulator gets 0xFF there)."""
    lines = []
    upper = None
    for offset in range(0, size, 16):
        if gap and gap[0] <= offset < gap[1]:
            continue
        target = address + offset
        if target >> 16 != upper:
            upper = target >> 16
            record = [2, 0, 0, 4, upper >> 8, upper & 0xFF]
            lines.append(':' + ''.join(f'{b:02X}' for b in record) + f'{(-sum(record)) & 0xFF:02X}')
        data = [(offset + k) * 7 % 251 for k in range(min(16, size - offset))]
        record = [len(data), (target >> 8) & 0xFF, target & 0xFF, 0] + data
        lines.append(':' + ''.join(f'{b:02X}' for b in record) + f'{(-sum(record)) & 0xFF:02X}')
    lines.append(':00000001FF')
    path.write_text('\n'.join(lines) + '\n')
    return path


def srec_cat(path, tmp_path, lanes=1, lane=0):
    """The bytes srec_cat makes of an Intel HEX file (gaps 0xFF), or of one lane."""
    out = tmp_path / f'srec_cat_{lane}.bin'
    args = ['srec_cat', str(path), '-intel']
    if lanes > 1:
        args += ['-split', str(lanes), str(lane)]
    args += ['-fill', '0xFF', '-over', '(', str(path), '-intel']
    if lanes > 1:
        args += ['-split', str(lanes), str(lane)]
    args += [')', '-offset', '-0', '-o', str(out), '-binary']
    subprocess.run(args, check=True)
    return out.read_bytes()


def saved(sim):
    record = sim.finish()
    return record, sim.saved.read_bytes()


@pytest.mark.parametrize('form', ['pty', 'rfc2217', 'tcp'])
def test_download_holds_what_srec_cat_makes_of_the_file(tmp_path, simulators, ser2net_for, form):
    sim, = simulators()
    port = sim.port
    if form != 'pty':
        server = ser2net_for(sim)
        port = f"{form}://127.0.0.1:{server.ports['rfc2217' if form == 'rfc2217' else 'raw']}"
    path = hex_image(tmp_path / 'fw.hex', 3000, gap=(1024, 1536))
    image = rompush.load_image(path)
    assert (image.format, image.load_address, image.size) == ('Intel HEX', 0, 3000)
    assert image.runs == [(0, 1024), (1536, 1464)]
    with rompush.connect(port) as emu:
        result = emu.download(image, eprom_type=6, block=True, verify=True)
    assert result.bytes_confirmed == 3000
    assert result.crc16 == image.crc16
    assert result.lanes[0].outcome == 'complete'
    assert result.report[-2].startswith('* CRC16: ')
    record, data = saved(sim)
    assert data == srec_cat(path, tmp_path)
    assert record['crc-received'] == f'{image.crc16:04X}'
    assert record['jump'] == '00000000'


def test_progress_is_monotonic_and_ends_at_the_total(tmp_path, simulators):
    sim, = simulators()
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 4096))
    told = []
    rompush.connect(sim.port).download(image, eprom_type=6, progress=lambda d, t: told.append((d, t)))
    assert told, 'no progress at all'
    assert all(t == 4096 for _, t in told)
    assert [d for d, _ in told] == sorted(set(d for d, _ in told))
    assert told[-1] == (4096, 4096)


def test_a_nack_raises_with_exit_status_211_and_the_report_line(tmp_path, simulators):
    sim, = simulators(1, '--fault', 'block=2,nack')
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 1024))
    with pytest.raises(rompush.LinkError) as raised:
        rompush.connect(sim.port).download(image, eprom_type=6, block=True)
    error = raised.value
    assert isinstance(error, rompush.Error)
    assert error.exit_status == 211
    assert error.report_line == 'Error COMPORT: [0x60200211] - Receive NACK.'
    assert error.step == 'transfer'
    assert error.outcome == 'failed'
    assert sim.finish()['jump'] == '-'


@pytest.mark.parametrize('call, kind, status', [
    (lambda tmp: rompush.load_image(tmp / 'missing.hex'), rompush.ImageError, 1),
    (lambda tmp: rompush.connect('PTS999999'), rompush.SettingsError, 1),
    (lambda tmp: rompush.connect('rfc2217://127.0.0.1:1').firmware_info(), rompush.LinkError, 201),
])
def test_failures_raise_their_kind_with_the_program_s_status(tmp_path, call, kind, status):
    with pytest.raises(kind) as raised:
        call(tmp_path)
    assert raised.value.exit_status == status
    assert str(raised.value)


def test_ctrl_c_stops_a_paced_transfer_and_the_port_stays_usable(tmp_path, simulators):
    sim, = simulators(1, '--line-rate', '19200')
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 16384))
    emu = rompush.connect(sim.port)
    sent = {}

    def interrupt_once(done, total):
        if not sent and done >= 512:
            sent['at'] = time.monotonic()
            os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        emu.download(image, eprom_type=6, block=True, progress=interrupt_once)
    stopped_after = time.monotonic() - sent['at']
    print(f'stopped {stopped_after * 1000:.1f} ms after SIGINT')
    small = rompush.load_image(hex_image(tmp_path / 'small.hex', 256))
    assert emu.download(small, eprom_type=6, block=True).bytes_confirmed == 256
    record, data = saved(sim)
    assert data == srec_cat(tmp_path / 'small.hex', tmp_path)


def test_two_lanes_each_get_their_half(tmp_path, simulators):
    sims = simulators(2)
    path = hex_image(tmp_path / 'fw.hex', 2048)
    image = rompush.load_image(path)
    result = rompush.connect([s.port for s in sims]).download(image, eprom_type=6, block=True)
    assert [lane.outcome for lane in result.lanes] == ['complete', 'complete']
    assert result.bytes_confirmed == 2048
    for k, sim in enumerate(sims):
        _, data = saved(sim)
        assert data == srec_cat(path, tmp_path, lanes=2, lane=k)


def test_command_mode(simulators):
    sim, = simulators()
    emu = rompush.connect(sim.port)
    firmware = emu.firmware_info()
    assert (firmware.model, firmware.version, firmware.is_vrx2) == ('VRX2', 'V1.04   ', True)  # as answered
    done = emu.command(relay=7, bank=2, reset_time=100)
    assert done.report[-2:] == ['* ' + 'Send Command ok'.ljust(71) + ' *', '*' * 75]
    record = sim.finish()
    assert (record['relay'], record['mirror-bank'], record['reset-time']) == ('7', '2', '100')


def test_a_download_releases_the_gil(tmp_path, simulators):
    sim, = simulators(1, '--line-rate', '115200')
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 8192))
    counted = []
    done = threading.Event()

    def count():
        while not done.is_set():
            counted.append(1)
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        before = len(counted)
        rompush.connect(sim.port).download(image, eprom_type=6, block=True)
        during = len(counted) - before
    finally:
        done.set()
        counter.join()
    assert during > 10, f'the other thread ran {during} times during the download'


def self_signed(tmp_path, name):
    """A certificate for 127.0.0.1 and its key, made here."""
    key, cert = tmp_path / f'{name}.key', tmp_path / f'{name}.pem'
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', str(key),
                    '-out', str(cert), '-days', '2', '-subj', '/CN=localhost',
                    '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost'],
                   check=True, capture_output=True)
    return key, cert


def test_tls_with_the_server_checked(tmp_path, simulators, ser2net_for):
    sim, = simulators()
    key, cert = self_signed(tmp_path, 'server')
    _, other = self_signed(tmp_path, 'other')
    server = ser2net_for(sim, tls=(key, cert))
    port = f"rfc2217+tls://127.0.0.1:{server.ports['rfc2217+tls']}"
    path = hex_image(tmp_path / 'fw.hex', 1024)
    image = rompush.load_image(path)
    with pytest.raises(rompush.LinkError) as refused:
        rompush.connect(port, tls_ca=other).download(image, eprom_type=6, block=True)
    assert refused.value.exit_status == 201
    assert 'not trusted' in str(refused.value)
    result = rompush.connect(port, tls_ca=cert).download(image, eprom_type=6, block=True)
    assert result.bytes_confirmed == 1024
    _, data = saved(sim)
    assert data == srec_cat(path, tmp_path)


@pytest.mark.parametrize('scheme', ['rfc2217', 'tls'])
def test_stop_while_the_port_opens_raises_stopped_and_the_next_call_runs(simulators, scheme):
    """A server that takes the connection and says nothing holds the open in
    its first-word wait (rfc2217://) or the TLS handshake (tls://)."""
    sim, = simulators()
    with socket.create_server(('127.0.0.1', 0)) as listener:
        port = f'{scheme}://127.0.0.1:{listener.getsockname()[1]}'
        accepted = {}
        taken = threading.Event()

        def accept_and_stop():
            accepted['connection'], _ = listener.accept()
            if scheme == 'tls':
                accepted['connection'].recv(1)  # the ClientHello: the handshake is under way
            taken.set()
            rompush.stop()

        stopper = threading.Thread(target=accept_and_stop)
        stopper.start()
        try:
            with pytest.raises(rompush.StoppedError) as raised:
                rompush.connect(port).firmware_info()
        finally:
            stopper.join(timeout=10)
            if 'connection' in accepted:
                accepted['connection'].close()
        assert taken.is_set()
        assert raised.value.outcome == 'interrupted'
        assert raised.value.step == 'open'
    # The stop is over with the call: the next one runs.
    assert rompush.connect(sim.port).firmware_info().is_vrx2
