# An Emulator is a session: it holds its port from connect() to close(), every
# call runs on that one connection, a stop ends only that session's call, and
# the observer's callables hear each call as it goes.
import threading
import time

import pytest

import rompush
from test_rompush_module import hex_image, saved, self_signed, srec_cat  # noqa: E402


def connections(record):
    return int(record.get('connections', '0'))


def test_ten_calls_on_one_session_make_one_connection(tmp_path, simulators, ser2net_for):
    sim, = simulators()
    key, cert = self_signed(tmp_path, 'server')
    server = ser2net_for(sim, tls=(key, cert))
    port = f"rfc2217+tls://127.0.0.1:{server.ports['rfc2217+tls']}"
    path = hex_image(tmp_path / 'fw.hex', 2048)
    image = rompush.load_image(path)

    def ten_calls(emulator_for):
        started = time.monotonic()
        for k in range(10):
            with emulator_for() as emu:
                if k % 3 == 0:
                    assert emu.firmware_info().is_vrx2
                elif k % 3 == 1:
                    assert emu.download(image, eprom_type=6, block=True).bytes_confirmed == 2048
                else:
                    emu.switch_bank(1 + k % 2)
        return time.monotonic() - started

    with rompush.connect(port, tls_ca=cert) as session:
        class Held:  # each call on the one session
            def __enter__(self):
                return session

            def __exit__(self, *exc):
                return False
        held = ten_calls(Held)
    one_shot = ten_calls(lambda: rompush.connect(port, tls_ca=cert))
    print(f'ten calls over {port}: one session {held * 1000:.0f} ms, '
          f'ten connections {one_shot * 1000:.0f} ms')
    # The session's calls were one connection; the one-shot calls ten more.
    assert connections(sim.finish()) == 11


def test_a_call_after_close_fails_and_says_so(simulators):
    sim, = simulators()
    emu = rompush.connect(sim.port)
    assert emu.is_open
    emu.close()
    assert not emu.is_open
    with pytest.raises(rompush.ClosedError) as closed:
        emu.firmware_info()
    assert 'closed' in str(closed.value) and sim.port in str(closed.value)
    assert repr(emu) == f'<rompush.Emulator {sim.port} (closed)>'


def test_the_port_is_held_between_calls(simulators):
    # Another program finds the port busy while the session holds it.
    sim, = simulators()
    with rompush.connect(sim.port) as emu:
        emu.firmware_info()
        with pytest.raises(rompush.LinkError) as busy:
            rompush.connect(sim.port)
        assert busy.value.step == 'open'
        emu.firmware_info()
    assert connections(sim.finish()) == 1


def test_a_stop_ends_only_its_own_session(tmp_path, simulators):
    slow, other = simulators(2, '--line-rate', '57600')
    path = hex_image(tmp_path / 'fw.hex', 8192)
    image = rompush.load_image(path)
    sending = threading.Event()
    results = {}

    def download(name, port, progress=None):
        try:
            with rompush.connect(port) as emu:
                results[name + ' emu'] = emu
                results[name] = emu.download(image, eprom_type=6, block=True, progress=progress)
        except rompush.Error as e:
            results[name] = e

    def told(done, total):
        if done >= 1024:
            sending.set()

    first = threading.Thread(target=download, args=('stopped', slow.port, told))
    second = threading.Thread(target=download, args=('completed', other.port))
    first.start()
    second.start()
    assert sending.wait(30)
    results['stopped emu'].stop()
    first.join(60)
    second.join(60)
    assert isinstance(results['stopped'], rompush.StoppedError), results['stopped']
    assert results['stopped'].exit_status == 130
    assert results['completed'].bytes_confirmed == 8192
    _, data = saved(other)
    assert data == srec_cat(path, tmp_path)
    assert slow.finish()['data-complete'] == 'no'


def test_a_callback_that_raises_stops_only_its_own_call(tmp_path, simulators):
    failing, other = simulators(2, '--line-rate', '57600')
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 8192))
    results = {}

    def raises(done, total):
        if done >= 512:
            raise ValueError('the rig gave up')

    def download(name, port, progress=None):
        try:
            results[name] = rompush.connect(port).download(image, eprom_type=6, block=True,
                                                          progress=progress)
        except (rompush.Error, ValueError) as e:
            results[name] = e

    threads = [threading.Thread(target=download, args=('raised', failing.port, raises)),
               threading.Thread(target=download, args=('completed', other.port))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(60)
    assert isinstance(results['raised'], ValueError)
    assert results['completed'].bytes_confirmed == 8192


def test_the_observer_hears_the_report_the_diagnostics_and_the_progress(tmp_path, simulators):
    sim, = simulators()
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 4096))
    lines, said, progress = [], [], []
    with rompush.connect(sim.port, on_report_line=lines.append, on_diagnostic=said.append,
                         on_progress=lambda done, total: progress.append((done, total))) as emu:
        done = emu.download(image, eprom_type=1, block=True)  # larger than a 2716
    assert lines == done.report and lines[-2].startswith('* CRC16: ')
    assert said == done.diagnostics and said[0].startswith('warning: the image is 4096 bytes')
    assert progress[-1] == (4096, 4096)
    assert [d for d, _ in progress] == sorted(d for d, _ in progress)


@pytest.mark.parametrize('call, named', [
    (lambda: rompush.connect(b'PTS3'), 'port'),
    (lambda: rompush.connect(None), 'port'),
    (lambda: rompush.load_image(None), 'path'),
    (lambda: rompush.load_image(b'fw.hex'), 'path'),
    (lambda: rompush.connect('PTS3', baud='115200'), 'baud'),
    (lambda: rompush.connect('PTS3', tls_ca=3), 'tls_ca'),
    (lambda: rompush.connect('PTS3', on_diagnostic='print'), 'on_diagnostic'),
])
def test_wrong_types_name_the_parameter(call, named):
    with pytest.raises(TypeError) as wrong:
        call()
    assert str(wrong.value).startswith(named + ' ')


def test_results_have_readable_reprs(tmp_path, simulators):
    sim, = simulators()
    path = hex_image(tmp_path / 'fw.hex', 1024)
    image = rompush.load_image(path)
    assert repr(image).startswith(f"Image(file='{path}', format='Intel HEX'")
    assert image.runs == [rompush.ImageRun(first=0, length=1024)]
    with rompush.connect(sim.port) as emu:
        done = emu.download(image, eprom_type=6, block=True)
        with pytest.raises(TypeError) as wrong:
            emu.download(image, eprom_type='6')
        assert str(wrong.value).startswith('eprom_type ')
        firmware = emu.firmware_info()
    assert repr(done).startswith('DownloadResult(bytes_confirmed=1024, crc16=0x')
    assert repr(done.lanes[0]).startswith(f"LaneResult(lane=0, port='{sim.port}', outcome='complete'")
    assert repr(firmware).startswith("FirmwareInformation(model='VRX2'")


def wire_bytes(record_path):
    """The bytes of the simulator's 'log wire T -> 44' lines, per direction."""
    sent, received = [], []
    for line in record_path.read_text().splitlines():
        if line.startswith('log wire '):
            _, _, _, arrow, *digits = line.split()
            (sent if arrow == '->' else received).extend(d for d in digits if d != '(stale)')
    return sent, received


def trace_bytes(lines):
    """The bytes of the trace's lines sent (->) and received (<-)."""
    sent, received = [], []
    for line in lines:
        fields = [f for f in line.split('  ') if f.strip()]
        if len(fields) >= 5 and fields[1].strip() in ('->', '<-'):
            (sent if fields[1].strip() == '->' else received).extend(fields[3].split())
    return sent, received


def test_trace_to_a_file_and_to_a_callable_hold_the_same_lines(tmp_path, simulators):
    sim, = simulators(1, '--record-wire', '--fault', 'block=3,nack')
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 1024))
    heard = []
    trace_file = tmp_path / 'trace.txt'
    with rompush.connect(sim.port, on_diagnostic=lambda line: None,
                         trace=heard.append) as by_callable:
        with pytest.raises(rompush.LinkError):
            by_callable.download(image, eprom_type=6, block=True)
    assert heard[0].lstrip().split('  ')[1] == '--' and 'opened ' in heard[0]
    assert any('<-  data block 3 of 8 at 0x00000100: NACK after ' in line for line in heard)
    assert heard[-1].endswith('--  closed')
    assert all('\n' not in line for line in heard)
    sim.finish()
    assert trace_bytes(heard) == wire_bytes(sim.record)

    sim, = simulators(1, '--record-wire')
    with rompush.connect(sim.port, trace=trace_file) as by_path:
        by_path.firmware_info()
        by_path.download(image, eprom_type=6, block=True)
    text = trace_file.read_text()
    assert text.startswith('# rompush trace')
    lines = text.splitlines()[1:]
    assert sum('--  opened ' in line for line in lines) == 1  # one opening for both calls
    assert lines[-1].endswith('--  closed')
    sim.finish()
    assert trace_bytes(lines) == wire_bytes(sim.record)


def test_trace_of_two_lanes_marks_each_line_and_a_bad_trace_is_refused(tmp_path, simulators):
    lane0, lane1 = simulators(2)
    image = rompush.load_image(hex_image(tmp_path / 'fw.hex', 1024))
    heard = []
    with rompush.connect([lane0.port, lane1.port], trace=heard.append) as emu:
        emu.download(image, eprom_type=6, block=True)
    for k in (0, 1):
        mine = [line for line in heard if f'  lane {k}  ' in line]
        assert any('data block 4 of 4' in line and ': ACK' in line for line in mine)
        assert mine[-1].endswith('--  closed')
    assert all('  lane ' in line for line in heard)
    with pytest.raises(TypeError):
        rompush.connect(lane0.port, trace=42)
