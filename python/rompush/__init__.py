"""rompush: load memory images into VRX1/VRX2 EPROM emulators from Python.

    import rompush
    image = rompush.load_image("fw.hex")                  # .load_address .size .crc16 .format
    with rompush.connect("rfc2217://lab-pi:3001", baud=115200) as emu:
        print(emu.firmware_info().version)
        result = emu.download(image, eprom_type=6, block=True, verify=True,
                              progress=lambda done, total: print(done, total))
        print(result.bytes_confirmed, hex(result.crc16))

connect() opens the port (or one port per byte lane) and holds it until
close() or the end of the with block: every call runs on that one
connection, each its own sequence on the line as one run of the rompush
program is. The settings are checked by the program's own validation, with
its words.

Every call that fails raises an exception derived from rompush.Error, with
the exit status the rompush program would have given, the failed lane, its
report line and the step; its class follows that lane's outcome. A call
releases the GIL; emu.stop() from another thread stops that emulator's call
only. Ctrl-C in the middle of a call stops it at once and raises
KeyboardInterrupt. Nothing is printed unless a call is given console=True
(then the program's report goes to stdout and its diagnostics to stderr);
connect(on_report_line=..., on_diagnostic=..., on_progress=...) hears the
same as it happens.
"""
import collections
import os
import types

from . import _rompush
from ._rompush import (CommandResult, DownloadResult, FirmwareInformation, Image,  # noqa: F401
                       LaneResult)

__all__ = ['Error', 'SettingsError', 'ImageError', 'LinkError', 'AbortedError', 'StoppedError',
           'ClosedError', 'Image', 'ImageRun', 'Emulator', 'DownloadResult', 'LaneResult',
           'CommandResult', 'FirmwareInformation', 'load_image', 'image_map', 'connect', 'stop',
           '__version__']

__version__ = _rompush.version()


class ImageRun(collections.namedtuple('ImageRun', ['first', 'length'])):
    """A run of data: target addresses first .. first + length - 1, as the
    JSON report's image.runs has them."""
    __slots__ = ()


Image.runs = property(lambda image: [ImageRun(first, length) for first, length in image._runs],
                      doc='The runs of data, in address order (ImageRun: first, length).')


class Error(Exception):
    """A call of rompush that failed: how (outcome), where (step, where), the
    failed lane and its port (the first lane that failed, never a held one),
    the exit status the program would give, its report line, every
    diagnostic and how each lane ended (lanes)."""

    def __init__(self, failure):
        super().__init__(failure.message)
        self.exit_status = failure.exit_status
        self.outcome = failure.outcome
        self.step = failure.step
        self.lane = failure.lane
        self.port = failure.port
        self.report_line = failure.report_line
        self.where = failure.where
        self.message = failure.message
        self.diagnostics = list(failure.diagnostics)
        self.lanes = list(failure.lanes)

    def __str__(self):
        parts = [self.message]
        if self.report_line and self.report_line not in self.message:
            parts.append(self.report_line)
        return f"{': '.join(parts)} (exit status {self.exit_status})"

    def __repr__(self):
        return (f'{type(self).__name__}(outcome={self.outcome!r}, step={self.step!r}, '
                f'lane={self.lane!r}, exit_status={self.exit_status}, message={self.message!r})')


class SettingsError(Error):
    """A value or a port that the program would refuse before it starts."""


class ImageError(Error):
    """The image file could not be read or held."""


class LinkError(Error):
    """An exchange with the emulator failed (NACK, timeout, a port or a server gone)."""


class AbortedError(Error):
    """The download gave up on its own: no EPROM type, not a VRX2, too big."""


class StoppedError(Error):
    """The call was stopped by emu.stop() or rompush.stop() (Ctrl-C raises
    KeyboardInterrupt instead)."""


class ClosedError(Error):
    """The emulator was closed before the call."""


_ERRORS = {'invalid': SettingsError, 'not loaded': ImageError, 'failed': LinkError,
           'aborted': AbortedError, 'interrupted': StoppedError, 'not started': ImageError,
           'held': LinkError, 'closed': ClosedError}


def _checked(result):
    if isinstance(result, _rompush.Failure):
        if result.outcome == 'interrupted':
            _rompush.clear_stop()  # a stop of the whole process ends with its call too
        raise _ERRORS.get(result.outcome, Error)(result)
    return result


def _path(name, value):
    """A path given as str or os.PathLike, as text."""
    if isinstance(value, (bytes, bytearray)) or value is None:
        raise TypeError(f'{name} must be a str or os.PathLike, not {type(value).__name__}')
    try:
        path = os.fspath(value)
    except TypeError:
        raise TypeError(f'{name} must be a str or os.PathLike, not {type(value).__name__}') from None
    if not isinstance(path, str):
        raise TypeError(f'{name} must be a str or os.PathLike, not {type(value).__name__}')
    return path


def _optional_path(name, value):
    return '' if value is None else _path(name, value)


def _invalid(message):
    """The SettingsError of a value that no setting of the program can hold."""
    return SettingsError(types.SimpleNamespace(
        exit_status=1, outcome='invalid', step='validate', lane=None, port='', report_line='',
        where='', message=message, diagnostics=[message], lanes=[]))


def _int(name, value, optional=False, low=-0x80000000, high=0x7FFFFFFF):
    if value is None and optional:
        return None
    if isinstance(value, bool) or not isinstance(value, int):
        kind = 'an int or None' if optional else 'an int'
        raise TypeError(f'{name} must be {kind}, not {type(value).__name__}')
    if not low <= value <= high:
        raise _invalid(f'{name} {value} is outside what any setting takes ({low} to {high})')
    return value


def _flag(name, value):
    if not isinstance(value, bool):
        raise TypeError(f'{name} must be a bool, not {type(value).__name__}')
    return value


def _callable(name, value):
    if value is not None and not callable(value):
        raise TypeError(f'{name} must be callable or None, not {type(value).__name__}')
    return value


def _ports(port):
    """One port (str) or a list of them, each as -C takes it."""
    if isinstance(port, str):
        return [port]
    if isinstance(port, (bytes, bytearray)) or port is None:
        raise TypeError(f'port must be a str or a list of str, not {type(port).__name__}')
    try:
        ports = list(port)
    except TypeError:
        raise TypeError(f'port must be a str or a list of str, not {type(port).__name__}') from None
    for p in ports:
        if not isinstance(p, str):
            raise TypeError(f'each port must be a str, not {type(p).__name__}')
    return ports


def load_image(path, binary_start=None):
    """Loads an image file (Intel HEX, S-records, ELF; a raw binary file needs
    binary_start, the address of its first byte) as rompush would."""
    path = _path('path', path)
    binary_start = _int('binary_start', binary_start, optional=True, low=0, high=0xFFFFFFFF)
    return _checked(_rompush.load_image(path, binary_start))


def image_map(image, lanes=1, lane=None):
    """The lines of rompush --map for image: data runs, gaps, EPROM type, CRC,
    and each byte lane when lanes > 1."""
    if not isinstance(image, Image):
        raise TypeError(f'image must be a rompush.Image, not {type(image).__name__}')
    return _checked(_rompush.image_map(image, _int('lanes', lanes), _int('lane', lane, True)))


def stop():
    """Stops every download or command that runs, in every emulator of the
    process (emu.stop() stops one emulator's)."""
    _rompush.stop()


_STOP_BITS = {1: 1.0, 1.5: 1.5, 2: 2.0}


def _trace(trace):
    """The trace's file and callable, from trace= (a path or a callable)."""
    if trace is None:
        return '', None
    if callable(trace):
        return '', trace
    if isinstance(trace, (str, os.PathLike)):
        path = os.fspath(trace)
        if not isinstance(path, str) or not path:
            raise TypeError(f'trace must be a path or a callable, not {trace!r}')
        return path, None
    raise TypeError(f'trace must be a path or a callable, not {type(trace).__name__}')


class Emulator:
    """An emulator on a port, or one port per byte lane: a session that holds
    its ports from connect() to close(). DTR and RTS stay as opening set
    them, other programs find the port busy, and a network port connects,
    negotiates and shakes hands once. Calls run one at a time."""

    def __init__(self, port, baud=115200, stop_bits=2, timeout_ms=1500, tls_ca=None, tls_cert=None,
                 tls_key=None, on_report_line=None, on_diagnostic=None, on_progress=None, trace=None):
        ports = _ports(port)
        trace_file, on_trace = _trace(trace)
        if isinstance(stop_bits, bool) or stop_bits not in _STOP_BITS:
            raise TypeError(f'stop_bits must be 1, 1.5 or 2, not {stop_bits!r}')
        self._session = None
        self._session = _checked(_rompush.Session.open(
            ports, _int('baud', baud), _STOP_BITS[stop_bits], _int('timeout_ms', timeout_ms),
            _optional_path('tls_ca', tls_ca), _optional_path('tls_cert', tls_cert),
            _optional_path('tls_key', tls_key), _callable('on_report_line', on_report_line),
            _callable('on_diagnostic', on_diagnostic), _callable('on_progress', on_progress),
            trace_file, on_trace))

    @property
    def ports(self):
        return list(self._session.ports)

    @property
    def is_open(self):
        return self._session is not None and self._session.is_open

    def __repr__(self):
        state = 'open' if self.is_open else 'closed'
        return f'<rompush.Emulator {",".join(self.ports) if self._session else "?"} ({state})>'

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        """Closes the ports; a call that runs is stopped first. Calls after it
        raise ClosedError."""
        if self._session is not None:
            self._session.close()

    def stop(self):
        """Stops this emulator's call that runs (from another thread): it
        raises StoppedError; the next call runs again."""
        self._session.stop()

    def download(self, image, eprom_type=None, block=False, verify=False, sram_bank=None,
                 reset_time=None, lanes=None, lane=None, progress=None, console=False):
        """Sends image with its CRC-16, verifies it on request and starts the
        emulation. progress(done, total) is told the bytes confirmed so far,
        in order, ending at the total. Several ports: each gets its byte lane;
        one port with lanes=N, lane=K: only lane K."""
        if not isinstance(image, Image):
            raise TypeError(f'image must be a rompush.Image, not {type(image).__name__}')
        return _checked(self._session.download(
            image, _int('eprom_type', eprom_type, True), _flag('block', block),
            _flag('verify', verify), _int('sram_bank', sram_bank, True),
            _int('reset_time', reset_time, True), _int('lanes', lanes, True), _int('lane', lane, True),
            _callable('progress', progress), _flag('console', console)))

    def command(self, reset=False, relay=None, bank=None, reset_time=None, console=False):
        """Command mode: a reset pulse alone, or the firmware and status
        queries followed by the relay test, the bank switch and the reset time
        as given."""
        return _checked(self._session.command(
            _flag('reset', reset), _int('relay', relay, True), _int('bank', bank, True),
            _int('reset_time', reset_time, True), _flag('console', console)))

    def firmware_info(self, console=False):
        """The emulator's model, date, time and version."""
        return self.command(console=console).firmware

    def reset(self, console=False):
        """A pulse on DTR, which resets the emulator."""
        return self.command(reset=True, console=console)

    def relay_test(self, value, console=False):
        return self.command(relay=_int('value', value), console=console)

    def switch_bank(self, bank, console=False):
        """Switches the SRAM bank (1 or 2) while emulating."""
        return self.command(bank=_int('bank', bank), console=console)

    def set_reset_time(self, milliseconds, console=False):
        return self.command(reset_time=_int('milliseconds', milliseconds), console=console)


def connect(port, baud=115200, stop_bits=2, timeout_ms=1500, tls_ca=None, tls_cert=None,
            tls_key=None, on_report_line=None, on_diagnostic=None, on_progress=None, trace=None):
    """Opens an Emulator on port (as -C takes it: PTS3, TTYUSB0, /dev/ttyUSB0,
    rfc2217://host:port, tcp://host:port, rfc2217+tls://host:port,
    tls://host:port) or a list of ports, one per lane. Over TLS the server's
    certificate is checked against tls_ca (or the system's trust store);
    tls_cert and tls_key give a client certificate. on_report_line(line),
    on_diagnostic(line) and on_progress(done, total) hear every call of the
    session as it goes. trace: the trace of the line from the opening to
    close(), as rompush --trace writes it: a path (str or os.PathLike) to
    write it to, or a callable that gets each line (without its line end)
    as the exchange is made, from the thread that makes it."""
    return Emulator(port, baud, stop_bits, timeout_ms, tls_ca, tls_cert, tls_key, on_report_line,
                    on_diagnostic, on_progress, trace)
