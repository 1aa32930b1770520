# contrib/labgrid/rompushdriver.py with Debian's labgrid: a local environment
# file, the driver bound to a port, load() against the simulator.
import json
import os

import pytest

from labgrid import Environment
from labgrid.driver import ExecutionError

DEMO_CRC = '1C7A'  # CRC-16 of examples/demo.hex

try:
    import rompush  # noqa: F401  the module of the build (PYTHONPATH)
    PATHS = ['program', 'module']
except ImportError:
    PATHS = ['program']


def environment(tmp_path, programs, resource, tool=None, args=('-E:6', '-W', '-V'), path='program',
                tls=False, trace=None):
    """Writes an environment file with one target (the given resource and the
    driver, running the program or the module) and returns the activated driver."""
    source = programs['ROMPUSH_SOURCE_DIR']
    config = {
        'targets': {'main': {
            'resources': resource,
            'drivers': {'RompushDriver': {'image': 'demo', 'args': list(args),
                                          'in_process': path == 'module', 'tls': tls,
                                          **({'trace': trace} if trace else {})}},
        }},
        'tools': {'rompush': tool or programs['ROMPUSH_BIN']},
        'images': {'demo': os.path.join(source, 'examples', 'demo.hex')},
        'imports': [os.path.join(source, 'contrib', 'labgrid', 'rompushdriver.py')],
    }
    path = tmp_path / 'env.yaml'
    path.write_text(json.dumps(config))  # JSON is YAML
    target = Environment(str(path)).get_target('main')
    driver = target.get_driver('RompushDriver', activate=False)
    target.activate(driver)
    return driver


def network_port(ser2net, protocol):
    return {'NetworkSerialPort': {'host': '127.0.0.1', 'port': ser2net.ports[protocol],
                                  'speed': 115200, 'protocol': protocol}}


@pytest.mark.parametrize('path', PATHS)
@pytest.mark.parametrize('protocol', ['rfc2217', 'raw'])
def test_downloads_through_ser2net(tmp_path, programs, simulator, ser2net, protocol, path):
    driver = environment(tmp_path, programs, network_port(ser2net, protocol), path=path)
    driver.load()
    record = simulator.finish()
    assert record['data-complete'] == 'yes'
    assert record['crc-received'] == DEMO_CRC
    assert record['verify'] == 'yes'
    assert record['jump'] == '00000000'


@pytest.mark.parametrize('path', PATHS)
def test_downloads_to_a_local_port(tmp_path, programs, simulator, path):
    driver = environment(tmp_path, programs, {'RawSerialPort': {'port': simulator.device}},
                         path=path)
    driver.load(os.path.join(programs['ROMPUSH_SOURCE_DIR'], 'examples', 'demo.hex'))
    assert simulator.finish()['crc-received'] == DEMO_CRC


@pytest.mark.parametrize('path', PATHS)
@pytest.mark.vrxsim_faults('block=2,nack')
def test_a_nacking_emulator_raises_with_the_reason(tmp_path, programs, simulator, ser2net, path):
    driver = environment(tmp_path, programs, network_port(ser2net, 'rfc2217'), path=path)
    with pytest.raises(ExecutionError) as raised:
        driver.load()
    error = raised.value
    assert error.exit_status == 211
    assert error.outcome == 'failed'
    assert error.result_line == 'Error COMPORT: [0x60200211] - Receive NACK.'
    assert 'exit status 211' in error.msg and 'Receive NACK' in error.msg
    assert error.lane == 0
    assert f"lane 0 (rfc2217://127.0.0.1:{ser2net.ports['rfc2217']}) failed: " in error.msg
    if path == 'program':
        assert error.report['exit_status'] == 211
        assert error.report['lanes'][0]['bytes_confirmed'] == 128
        assert error.stdout[-1].startswith('*****')
    assert simulator.finish()['jump'] == '-'


# The trace file is written on both paths, up to the NACK that failed the load.
@pytest.mark.parametrize('path', PATHS)
@pytest.mark.vrxsim_faults('block=2,nack')
def test_the_trace_goes_to_its_file(tmp_path, programs, simulator, ser2net, path):
    trace = tmp_path / 'line.txt'
    driver = environment(tmp_path, programs, network_port(ser2net, 'rfc2217'), path=path,
                         trace=str(trace))
    with pytest.raises(ExecutionError):
        driver.load()
    text = trace.read_text()
    assert text.startswith('# rompush trace')
    assert '--  connected to 127.0.0.1:' in text
    assert '<-  data block 2 of 64 at 0x00000080: NACK after ' in text
    assert text.rstrip('\n').endswith('--  closed')
    simulator.finish()


# Both paths check the lanes as the program does, and load the same lane.
@pytest.mark.parametrize('path', PATHS)
@pytest.mark.parametrize('args, status, crc', [
    (['-E:6', '-W', '--lanes=2', '--lane=1'], 0, '7607'),
    (['-E:6', '-W', '--lanes=2', '--lane=0'], 0, 'D5D3'),
    (['-E:6', '-W', '--lane=1'], 1, '-'),
    (['-E:6', '-W', '--lanes=2', '--lane=2'], 1, '-'),
    (['-E:6', '-W', '--lanes=3', '--lane=0'], 1, '-'),
])
def test_lanes_are_checked_and_loaded_alike(tmp_path, programs, simulator, path, args, status, crc):
    driver = environment(tmp_path, programs, {'RawSerialPort': {'port': simulator.device}},
                         args=args, path=path)
    if status == 0:
        driver.load()
    else:
        with pytest.raises(ExecutionError) as raised:
            driver.load()
        assert raised.value.exit_status == status
        assert raised.value.outcome == 'invalid'
        assert 'not loaded: not loaded' not in raised.value.msg
    assert simulator.finish()['crc-received'] == crc


@pytest.mark.parametrize('path', PATHS)
def test_a_refused_connection_raises_with_its_cause(tmp_path, programs, path):
    # A port nobody listens on: the first diagnostic says so.
    import socket
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        port = s.getsockname()[1]
    driver = environment(tmp_path, programs, {'NetworkSerialPort': {
        'host': '127.0.0.1', 'port': port, 'speed': 115200, 'protocol': 'rfc2217'}}, path=path)
    with pytest.raises(ExecutionError) as raised:
        driver.load()
    error = raised.value
    assert error.exit_status == 201
    assert error.outcome == 'failed'
    assert 'refused' in error.msg.lower(), error.msg


def test_stderr_lines_are_carried_apart_from_the_report(tmp_path, programs, simulator):
    # No EPROM type: the download is aborted and stderr says why.
    driver = environment(tmp_path, programs, {'RawSerialPort': {'port': simulator.device}},
                         args=['-W'])
    with pytest.raises(ExecutionError) as raised:
        driver.load()
    assert raised.value.exit_status == 100
    assert raised.value.stderr and all(line.startswith('rompush: ') for line in raised.value.stderr)


def test_a_missing_tool_raises(tmp_path, programs, simulator):
    missing = str(tmp_path / 'no-such-rompush')
    driver = environment(tmp_path, programs, {'RawSerialPort': {'port': simulator.device}},
                         tool=missing)
    with pytest.raises(ExecutionError, match='cannot run the rompush tool ' + missing + ': No such file'):
        driver.load()


@pytest.mark.parametrize('resource, args, tls, expected', [
    ({'NetworkSerialPort': {'host': '10.0.0.5', 'port': 3001, 'speed': 9600}}, [], False,
     ['-C:rfc2217://10.0.0.5:3001', '-B:9600']),
    ({'NetworkSerialPort': {'host': 'fd00::5', 'port': 3001, 'protocol': 'raw'}}, [], False,
     ['-C:tcp://[fd00::5]:3001']),
    ({'NetworkSerialPort': {'host': '10.0.0.5', 'port': 3001, 'speed': 9600}},
     ['--tls-ca', 'ca.pem'], True, ['-C:rfc2217+tls://10.0.0.5:3001', '-B:9600', '--tls-ca', 'ca.pem']),
    ({'NetworkSerialPort': {'host': 'fd00::5', 'port': 3001, 'protocol': 'raw'}}, [], True,
     ['-C:tls://[fd00::5]:3001']),
    ({'RawSerialPort': {'port': '/dev/ttyUSB3', 'speed': 57600}}, ['-B:19200'], True,
     ['-C:/dev/ttyUSB3', '-B:19200']),
])
def test_command_line(tmp_path, programs, resource, args, tls, expected):
    driver = environment(tmp_path, programs, resource, args=args, tls=tls)
    command = driver.command('/img.hex')
    assert command[:2] == [programs['ROMPUSH_BIN'], '/img.hex']
    assert command[2:] == expected
