# The program, the C++ API, the Python module and the page of --serve run
# one core: each row of the table runs through all four against fresh
# simulators, and they must
# agree field by field: outcome, step, failed lane, exit status, bytes
# confirmed per lane, the CRC sent per lane, the first diagnostic, and what
# the simulator received.
import http.client
import json
import os
import re
import subprocess
import threading
import time

import pytest

import rompush

DEMO = os.path.join(os.environ.get('ROMPUSH_SOURCE_DIR', '.'), 'examples', 'demo.hex')
ROMPUSH = os.environ.get('ROMPUSH_BIN')
RUNNER = os.environ.get('ROMPUSH_API_RUNNER')

pytestmark = pytest.mark.skipif(not ROMPUSH or not RUNNER,
                                reason='ROMPUSH_BIN and ROMPUSH_API_RUNNER are not set')


class Row:
    def __init__(self, name, faults=((),), download=None, command=None, baud=115200,
                 timeout_ms=1500, same_port=False, stop_at=None):
        self.name = name
        self.faults = faults          # one tuple of --fault rules per simulator (per port)
        self.download = download      # the module's keywords
        self.command = command
        self.baud = baud
        self.timeout_ms = timeout_ms
        self.same_port = same_port    # the one simulator's port named twice
        self.stop_at = stop_at        # a data byte: stopped while its confirmation waits

    def __repr__(self):
        return self.name


BLOCK6 = {'eprom_type': 6, 'block': True}
ROWS = [
    Row('success', download=BLOCK6),
    Row('NACK at block 5', faults=(('block=5,nack',),), download=BLOCK6),
    Row('timeout', faults=(('block=3,silent',),), download=BLOCK6, timeout_ms=300),
    Row('two lanes over a port list, lane 1 NACKs', faults=((), ('block=5,nack',)),
        download=BLOCK6),
    Row('two lanes over a port list, lane 0 NACKs', faults=(('block=2,nack',), ()),
        download=BLOCK6),
    *[Row(f'lane {k} of 2 on one port', download={**BLOCK6, 'lanes': 2, 'lane': k})
      for k in (0, 1)],
    *[Row(f'lane {k} of 4 on one port', download={**BLOCK6, 'lanes': 4, 'lane': k})
      for k in (0, 3)],
    Row('lane 2 of 2 (out of range)', download={**BLOCK6, 'lanes': 2, 'lane': 2}),
    Row('lane -1 of 2', download={**BLOCK6, 'lanes': 2, 'lane': -1}),
    Row('lane 1 without lanes', download={**BLOCK6, 'lane': 1}),
    Row('two lanes without a lane', download={**BLOCK6, 'lanes': 2}),
    Row('three lanes', download={**BLOCK6, 'lanes': 3, 'lane': 0}),
    Row('a bit rate not in the list', download=BLOCK6, baud=96000),
    Row('a bit rate of 50', download=BLOCK6, baud=50),
    Row('a negative timeout', download=BLOCK6, timeout_ms=-1),
    Row('a port named twice', download=BLOCK6, same_port=True),
    Row('an SRAM bank of 3', download={**BLOCK6, 'sram_bank': 3}),
    Row('an image too big for its EPROM type', download={'eprom_type': 1, 'block': True}),
    Row('command mode', command={'relay': 5}),
    Row('a relay value of 32', command={'relay': 32}),
    Row('Ctrl-C', faults=(('data=200,delay=4000',),), download={'eprom_type': 6},
        stop_at=200),
]


def start_simulators(simulators, row):
    sims = []
    for rules in row.faults:
        args = []
        for rule in rules:
            args += ['--fault', rule]
        if row.stop_at:
            args.append('--announce-faults')
        sims += simulators(1, *args)
    ports = [s.port for s in sims]
    if row.same_port:
        ports = ports * 2
    return sims, ports


def sim_view(sims):
    """What each simulator holds: the CRC it received and the size it was told."""
    view = []
    for sim in sims:
        record = sim.finish()
        view.append((record.get('size'), record.get('crc-received'), record.get('jump')))
    return view


def program_args(row, ports):
    args = [ROMPUSH]
    d = row.download
    if d is not None:
        args.append(DEMO)
        args += [f'-E:{d["eprom_type"]}'] if 'eprom_type' in d else []
        args += ['-W'] if d.get('block') else []
        args += [f'-M:{d["sram_bank"]}'] if 'sram_bank' in d else []
        lanes = d.get('lanes', len(ports) if len(ports) > 1 else None)
        if lanes is not None:
            args.append(f'--lanes={lanes}')
        if 'lane' in d:
            args.append(f'--lane={d["lane"]}')
    else:
        c = row.command
        args += [f'-X:{c["relay"]}'] if 'relay' in c else []
    args += [f'-C:{",".join(ports)}', f'-B:{row.baud}', f'-T:{row.timeout_ms}']
    return args


def from_report(report, status):
    """The compared fields, from the program's JSON report."""
    lanes = report['lanes']
    result = {'exit_status': status, 'confirmed': [l['bytes_confirmed'] for l in lanes],
              'crc': [l['crc16'] for l in lanes]}
    if report['validation_errors']:
        return {**result, 'outcome': 'invalid', 'step': 'validate', 'lane': None,
                'first': report['diagnostics'][0]}
    failed = report['failed_lane']
    if failed is None:
        return {**result, 'outcome': 'complete', 'step': None, 'lane': None,
                'first': (report['diagnostics'] or [None])[0]}
    lane = next(l for l in lanes if l['lane'] == failed)
    return {**result, 'outcome': lane['outcome'], 'step': lane['step'], 'lane': failed,
            'first': (lane['diagnostics'] or [None])[0]}


def from_api(answer):
    """The same fields, from the C++ API runner's or the module's answer."""
    lanes = answer['lanes']
    result = {'exit_status': answer['exit_status'], 'confirmed': [l['bytes_confirmed'] for l in lanes],
              'crc': [l['crc16'] for l in lanes]}
    if answer['ok']:
        return {**result, 'outcome': 'complete', 'step': None, 'lane': None,
                'first': (answer['diagnostics'] or [None])[0]}
    if answer['outcome'] == 'invalid':
        return {**result, 'outcome': 'invalid', 'step': 'validate', 'lane': None,
                'first': answer['diagnostics'][0]}
    lane = next(l for l in lanes if l['lane'] == answer['lane'])
    return {**result, 'outcome': answer['outcome'], 'step': answer['step'] or None,
            'lane': answer['lane'], 'first': (lane['diagnostics'] or [None])[0]}


def lanes_of(lanes):
    return [{'lane': l.lane, 'bytes_confirmed': l.bytes_confirmed, 'crc16': l.crc16,
             'diagnostics': list(l.diagnostics)} for l in lanes]


def run_program(row, ports, sims, tmp_path):
    report_file = tmp_path / 'report.json'
    run = subprocess.Popen(program_args(row, ports) + ['--report-json', str(report_file)],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if row.stop_at:
        sims[0].wait_for_output('fault ')
        run.send_signal(2)
    status = run.wait(timeout=60)
    return from_report(json.loads(report_file.read_text()), status)


def run_api(row, ports, sims):
    call = {'ports': ports, 'baud': row.baud, 'timeout_ms': row.timeout_ms}
    if row.download is not None:
        call['image'] = DEMO
        call['download'] = row.download
    else:
        call['command'] = row.command
    run = subprocess.Popen([RUNNER, json.dumps(call)], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    if row.stop_at:
        sims[0].wait_for_output('fault ')
        run.send_signal(2)
    out, _ = run.communicate(timeout=60)
    return from_api(json.loads(out))


def run_module(row, ports, sims):
    try:
        with rompush.connect(ports if len(ports) > 1 else ports[0], baud=row.baud,
                             timeout_ms=row.timeout_ms) as emu:
            if row.stop_at:
                stopper = threading.Thread(
                    target=lambda: (sims[0].wait_for_output('fault '), emu.stop()))
                stopper.start()
            try:
                if row.download is not None:
                    done = emu.download(rompush.load_image(DEMO), **row.download)
                else:
                    done = emu.command(**row.command)
            finally:
                if row.stop_at:
                    stopper.join()
        lanes = lanes_of(getattr(done, 'lanes', []))
        return from_api({'ok': True, 'exit_status': 0, 'diagnostics': list(done.diagnostics),
                         'lanes': lanes})
    except rompush.Error as e:
        expected = {'invalid': rompush.SettingsError, 'failed': rompush.LinkError,
                    'interrupted': rompush.StoppedError, 'aborted': rompush.AbortedError}
        assert type(e) is expected[e.outcome], (type(e), e.outcome)
        return from_api({'ok': False, 'exit_status': e.exit_status, 'outcome': e.outcome,
                         'step': e.step, 'lane': e.lane, 'diagnostics': e.diagnostics,
                         'lanes': lanes_of(e.lanes)})


class Page:
    """rompush --serve, driven as the page drives it: its token, its Host and
    its origin on every request."""

    def __init__(self):
        self.process = subprocess.Popen([ROMPUSH, '--serve=127.0.0.1:0'], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        said = ''
        end = time.monotonic() + 30
        while 'serving until Ctrl-C' not in said:
            line = self.process.stderr.readline()
            if not line or time.monotonic() > end:
                raise RuntimeError(f'rompush --serve said {said!r}')
            said += line
        found = re.search(r'http://127\.0\.0\.1:([0-9]+)/#token=([0-9a-f]+)', said)
        self.port, self.token = int(found[1]), found[2]
        threading.Thread(target=self.process.stderr.read, daemon=True).start()

    def send(self, method, target, body=b'', headers=None):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        host = f'127.0.0.1:{self.port}'
        sent = {'Host': host, 'X-Rompush-Token': self.token, 'Origin': f'http://{host}',
                **(headers or {})}
        connection.request(method, target, body=body, headers=sent)
        reply = connection.getresponse()
        answer = json.loads(reply.read() or b'null')
        connection.close()
        return reply.status, answer

    def post(self, target, value):
        return self.send('POST', target, json.dumps(value).encode(),
                         {'Content-Type': 'application/json'})

    def finished(self, job):
        end = time.monotonic() + 60
        while time.monotonic() < end:
            _, state = self.send('GET', f'/api/job?id={job}')
            if state.get('state') == 'done':
                return state['record']
            time.sleep(0.02)  # the next look at the run
        raise TimeoutError(f'run {job} did not end')

    def stop(self):
        from sim_processes import stop
        stop(self.process)


@pytest.fixture(scope='module')
def page():
    server = Page()
    yield server
    server.stop()


def run_page(row, ports, sims, page):
    line = {'ports': ports, 'bit_rate': row.baud, 'timeout_ms': row.timeout_ms}
    if row.download is not None:
        with open(DEMO, 'rb') as f:
            status, uploaded = page.send('POST', '/api/image', f.read(), {'X-File-Name': 'demo.hex'})
        assert status == 200, uploaded
        d = row.download
        request = {**line, 'image': uploaded['id'], 'eprom_type': d.get('eprom_type'),
                   'block': d.get('block', False), 'bank': d.get('sram_bank'),
                   'lanes': d.get('lanes'), 'lane': d.get('lane')}
        status, started = page.post('/api/download', {k: v for k, v in request.items()
                                                      if v is not None})
    else:
        status, started = page.post('/api/command', {**line, 'command': 'relay',
                                                     'value': row.command['relay']})
    assert status == 200, started
    if row.stop_at:
        sims[0].wait_for_output('fault ')
        page.post('/api/stop', {'job': started['job']})
    record = page.finished(started['job'])
    page.post('/api/release', {'ports': ports})
    if record['outcome'] == 'complete':
        return from_api({'ok': True, 'exit_status': 0, 'diagnostics': record['diagnostics'],
                         'lanes': record['lanes']})
    return from_api({'ok': False, 'exit_status': record['exit_status'],
                     'outcome': record['outcome'], 'step': record['step'],
                     'lane': record['failed_lane'], 'diagnostics': record['diagnostics'],
                     'lanes': record['lanes']})


@pytest.mark.parametrize('row', ROWS, ids=repr)
def test_the_front_ends_agree(row, simulators, tmp_path, page):
    seen = {}
    for front_end in ('program', 'c++', 'python', 'page'):
        sims, ports = start_simulators(simulators, row)
        if front_end == 'program':
            result = run_program(row, ports, sims, tmp_path)
        elif front_end == 'c++':
            result = run_api(row, ports, sims)
        elif front_end == 'python':
            result = run_module(row, ports, sims)
        else:
            result = run_page(row, ports, sims, page)
        result['simulators'] = sim_view(sims)
        # Each run has simulators of its own: their ports by lane number.
        for k, port in sorted(enumerate(ports), key=lambda p: -len(p[1])):
            if result['first']:
                result['first'] = result['first'].replace(port, f'<port {k}>')
        seen[front_end] = result
    assert seen['c++'] == seen['program']
    assert seen['python'] == seen['program']
    assert seen['page'] == seen['program']


def test_held_lanes_name_the_lane_that_failed(simulators):
    # Lane 1 NACKs; lane 0 got its data and was held: the failure is lane 1's.
    sims = simulators(1) + simulators(1, '--fault', 'block=5,nack')
    with rompush.connect([s.port for s in sims]) as emu:
        with pytest.raises(rompush.LinkError) as failed:
            emu.download(rompush.load_image(DEMO), **BLOCK6)
    e = failed.value
    assert (e.outcome, e.step, e.lane, e.exit_status) == ('failed', 'transfer', 1, 211)
    assert 'Receive NACK' in e.report_line
    assert [l.outcome for l in e.lanes] == ['held', 'failed']


@pytest.mark.parametrize('row', [r for r in ROWS if r.name.startswith('lane ') and 'of' in r.name
                                 and 'range' not in r.name and '-1' not in r.name], ids=repr)
def test_a_lane_download_sends_that_lane(row, simulators, tmp_path):
    # The simulator holds the lane's bytes: every k-th byte of the image.
    sim, = simulators()
    with rompush.connect(sim.port) as emu:
        image = rompush.load_image(DEMO)
        done = emu.download(image, **row.download)
    lanes, lane = row.download['lanes'], row.download['lane']
    sim.finish()
    expected = image.bytes()[lane::lanes]
    assert sim.saved.read_bytes() == expected
    assert done.crc16 == done.lanes[0].crc16 != image.crc16
