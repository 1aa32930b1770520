# A labgrid driver that loads an image into a VRX1/VRX2 EPROM emulator with
# rompush. Load it through the environment's `imports:` key:
#
#   imports:
#     - rompushdriver.py
#   tools:
#     rompush: /usr/bin/rompush          # optional; default: rompush on PATH
#   images:
#     firmware: build/fw.hex
#   targets:
#     main:
#       resources:
#         NetworkSerialPort: {host: exporter, port: 3001, speed: 115200}
#       drivers:
#         RompushDriver: {image: firmware, args: ['-E:6', '-W', '-V']}
#
# A NetworkSerialPort behind ser2net's ssl accepter: `tls: true` makes the port
# rfc2217+tls:// (raw: tls://); the TLS files go in args
# (['--tls-ca', 'lab-ca.pem', '--tls-cert', 'me.crt', '--tls-key', 'me.key']).
#
# `trace: line.txt` writes the trace of the line (rompush --trace FILE: every
# byte both ways with its time) to that file on each load, in both ways of
# running; a relative path is taken from the current folder.
#
# and in a test: target.get_driver('RompushDriver').load()  (BootstrapProtocol).
#
# Where the Python module rompush is installed (the Debian package installs it
# for Debian's python3), load() runs the download in-process through it; else,
# or with `in_process: false`, it runs the rompush program. Both take the same
# args (an option the module has no keyword for sends the run to the program).
import json
import logging
import os
import os.path
import subprocess
import tempfile

import attr

from labgrid.driver.common import Driver
from labgrid.driver.exception import ExecutionError
from labgrid.factory import target_factory
from labgrid.protocol import BootstrapProtocol
from labgrid.resource import NetworkSerialPort
from labgrid.step import step

try:
    import rompush as rompush_module
except ImportError:
    rompush_module = None


def port_argument(resource, tls=False):
    """The port as rompush takes it: a URL for a network port (inside TLS when
    tls is set), the device path for a local one."""
    if isinstance(resource, NetworkSerialPort):
        schemes = ({'rfc2217': 'rfc2217+tls', 'raw': 'tls'} if tls else
                   {'rfc2217': 'rfc2217', 'raw': 'tcp'})
        if resource.protocol not in schemes:
            raise ExecutionError(f'rompush cannot reach a NetworkSerialPort over protocol '
                                 f"'{resource.protocol}' (rfc2217 or raw)")
        host = resource.host
        if ':' in host and not host.startswith('['):
            host = f'[{host}]'  # an IPv6 address
        return f'{schemes[resource.protocol]}://{host}:{resource.port}'
    if not resource.port:
        raise ExecutionError(f'{type(resource).__name__} has no device (is it plugged in?)')
    return resource.port


def speed_arguments(resource, args):
    """-B: from the resource's speed, unless the caller's args set the bit rate
    or the server owns the line (a raw TCP port: rompush would only say that
    -B does nothing there)."""
    if isinstance(resource, NetworkSerialPort) and resource.protocol == 'raw':
        return []
    if any(a.upper().startswith('-B') for a in args):
        return []
    return [f'-B:{resource.speed}']


# The options the module takes as keywords: -X:N (with a number) and the flags.
_NUMERIC = {'E': 'eprom_type', 'M': 'sram_bank', 'R': 'reset_time', 'B': 'baud', 'T': 'timeout_ms',
            'O': 'binary_start'}
_FLAGS = {'W': 'block', 'V': 'verify'}


def module_options(args):
    """The module's keywords for rompush args, or None when one of them has none."""
    options = {}
    for arg in args:
        if arg.startswith('--lanes='):
            options['lanes'] = int(arg[8:], 0)
            continue
        if arg.startswith('--lane='):
            options['lane'] = int(arg[7:], 0)
            continue
        if len(arg) < 2 or arg[0] not in '-/':
            return None
        letter = arg[1].upper()
        if letter in _FLAGS and len(arg) == 2:
            options[_FLAGS[letter]] = True
        elif letter == 'S' and arg[2:3] == ':':
            options['stop_bits'] = float(arg[3:].replace(',', '.'))
        elif letter in _NUMERIC and arg[2:3] == ':':
            try:
                options[_NUMERIC[letter]] = int(arg[3:], 0)
            except ValueError:
                return None
        else:
            return None
    return options


def failed_lane(report):
    """The lane of the run's JSON report whose result is the run's (its
    failed_lane: the first that failed, never a held one), or None."""
    number = report.get('failed_lane')
    for lane in report.get('lanes', []):
        if lane.get('lane') == number:
            return lane
    return None


def failure_message(exit_status, lane, diagnostics):
    """What a failed run says, by either path: its status, the failed lane
    with its outcome and result line, and the first diagnostic (the cause,
    where rompush knew one)."""
    parts = [f'rompush failed (exit status {exit_status})']
    if lane is not None:
        text = f"lane {lane['lane']} ({lane['port']}) {lane['outcome']}"
        if lane.get('result_line') and lane['result_line'] != lane['outcome']:
            text += f": {lane['result_line']}"
        parts.append(text)
    if diagnostics:
        parts.append(diagnostics[0])
    return ': '.join(parts)


def lane_of(error):
    """The failed lane of a module's exception, in the report's words."""
    if error.lane is None:
        return None
    return {'lane': error.lane, 'port': error.port, 'outcome': error.outcome,
            'result_line': error.report_line}


@attr.s(eq=False)
class RompushDriver(Driver, BootstrapProtocol):
    """Loads an image into a VRX1/VRX2 EPROM emulator on a serial port with
    rompush.

    Args:
        image (str): key of the environment's images: to load by default
        args (list): further rompush options, e.g. ['-E:6', '-W', '-V']
        tls (bool): a NetworkSerialPort is reached over TLS (ser2net's ssl
            accepter); its files are options in args
        trace (str): a file for the trace of the line of each load (none
            by default)
    """
    bindings = {
        'port': {'NetworkSerialPort', 'RawSerialPort', 'USBSerialPort'},
    }

    image = attr.ib(default=None, validator=attr.validators.optional(attr.validators.instance_of(str)))
    args = attr.ib(default=attr.Factory(list), validator=attr.validators.instance_of(list))
    # None: the module where it is installed and takes the args; True: the
    # module (an error when it cannot); False: the program.
    in_process = attr.ib(default=None,
                         validator=attr.validators.optional(attr.validators.instance_of(bool)))
    tls = attr.ib(default=False, validator=attr.validators.instance_of(bool))
    trace = attr.ib(default=None, validator=attr.validators.optional(attr.validators.instance_of(str)))

    def __attrs_post_init__(self):
        super().__attrs_post_init__()
        self.logger = logging.getLogger(f'{self}:{self.target}')
        self.tool = None
        if self.target.env:
            self.tool = self.target.env.config.get_tool('rompush')
        self.tool = self.tool or 'rompush'

    def on_activate(self):
        pass

    def on_deactivate(self):
        pass

    def command(self, filename):
        """The command line load() runs for filename."""
        args = [str(a) for a in self.args]
        trace = ['--trace', os.path.abspath(self.trace)] if self.trace else []
        return ([self.tool, filename, f'-C:{port_argument(self.port, self.tls)}'] +
                speed_arguments(self.port, args) + args + trace)

    @Driver.check_active
    @step(args=['filename'])
    def load(self, filename=None):
        """Loads filename (default: the image named by `image`). Raises
        ExecutionError when rompush fails; its message names the failed lane's
        outcome and the first diagnostic, and it carries exit_status, outcome
        and result_line of the failed lane, report (the run's JSON report),
        stdout and stderr."""
        if filename is None:
            if self.image is None:
                raise ExecutionError('RompushDriver.load: no filename and no image configured')
            filename = self.target.env.config.get_image_path(self.image)
        path = os.path.abspath(filename)
        options = module_options([str(a) for a in self.args])
        if self.in_process or (self.in_process is None and rompush_module and options is not None):
            if rompush_module is None or options is None:
                raise ExecutionError('RompushDriver: in_process needs the rompush module and args '
                                     'it takes as keywords')
            return self.load_in_process(path, options)
        command = self.command(path)
        self.logger.info('command: %s', ' '.join(command))
        # The run's result comes from its own JSON report, never from the
        # report's text.
        handle, result_file = tempfile.mkstemp(prefix='rompush-', suffix='.json')
        os.close(handle)
        try:
            self.run_and_check(command + ['--report-json', result_file], result_file)
        finally:
            try:
                os.unlink(result_file)
            except OSError:
                pass

    def load_in_process(self, path, options):
        """The download through the module, with the resource's bit rate
        unless the args give one (a raw TCP port's server owns the line)."""
        line = {key: options.pop(key) for key in ('baud', 'stop_bits', 'timeout_ms') if key in options}
        if 'baud' not in line and not (isinstance(self.port, NetworkSerialPort)
                                       and self.port.protocol == 'raw'):
            line['baud'] = self.port.speed
        binary_start = options.pop('binary_start', None)
        self.logger.info('in-process download of %s to %s', path, port_argument(self.port, self.tls))
        try:
            image = rompush_module.load_image(path, binary_start)
            port = port_argument(self.port, self.tls)
            if self.trace:
                line['trace'] = os.path.abspath(self.trace)
            with rompush_module.connect(port, **line) as emulator:
                result = emulator.download(image, **options)
        except rompush_module.Error as e:
            for line_text in e.diagnostics:
                self.logger.info('%s', line_text)
            lane = lane_of(e)
            said = [d for r in e.lanes if r.lane == e.lane for d in r.diagnostics]
            diagnostics = said or list(e.diagnostics) or [e.message]
            error = ExecutionError(failure_message(e.exit_status, lane, diagnostics),
                                   stdout=[], stderr=list(e.diagnostics))
            error.exit_status = e.exit_status
            error.outcome = e.outcome
            error.result_line = e.report_line
            error.lane = e.lane
            error.report = None
            raise error
        for line_text in result.report + result.diagnostics:
            self.logger.info('%s', line_text)

    def run_and_check(self, command, result_file):
        # Not processwrapper.check_output: it gives the program one terminal for
        # stdout and stderr, and stops reading it as soon as the program has
        # ended, which can drop the report's last lines.
        try:
            run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, check=False)
        except OSError as e:
            raise ExecutionError(f'cannot run the rompush tool {self.tool}: {e.strerror} '
                                 f"(the environment's tools: rompush: key names it)") from e
        report = run.stdout.decode('utf-8', 'replace').splitlines()
        diagnostics = run.stderr.decode('utf-8', 'replace').splitlines()
        for line in report + diagnostics:
            self.logger.info('%s', line)
        if run.returncode != 0:
            outcome = self.read_report(result_file)
            lane = failed_lane(outcome)
            said = ((lane or {}).get('diagnostics') or outcome.get('diagnostics') or [])
            error = ExecutionError(failure_message(run.returncode, lane, said),
                                   stdout=report, stderr=diagnostics)
            error.exit_status = run.returncode
            error.report = outcome
            error.outcome = (lane or {}).get('outcome', 'invalid' if outcome.get('validation_errors')
                                             else None)
            error.result_line = (lane or {}).get('result_line', '')
            error.lane = (lane or {}).get('lane')
            raise error

    def read_report(self, path):
        """The run's JSON report (an empty one when rompush wrote none)."""
        try:
            with open(path, encoding='utf-8') as f:
                return json.load(f)
        except (OSError, ValueError) as e:
            self.logger.warning('no report from rompush: %s', e)
            return {}


# Every Environment that imports this file runs it again: register the driver
# once, so that a second environment in the same process works.
if 'RompushDriver' not in target_factory.all_classes:
    target_factory.reg_driver(RompushDriver)
