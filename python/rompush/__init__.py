"""rompush: load memory images into VRX1/VRX2 EPROM emulators from Python.

    import rompush
    image = rompush.load_image("fw.hex")                  # .load_address .size .crc16 .format
    with rompush.connect("rfc2217://lab-pi:3001", baud=115200) as emu:
        print(emu.firmware_info().version)
        result = emu.download(image, eprom_type=6, block=True, verify=True,
                              progress=lambda done, total: print(done, total))
        print(result.bytes_confirmed, hex(result.crc16))

Every call that fails raises an exception derived from rompush.Error, with
the exit status the rompush program would have given, the report line and
the step. A download releases the GIL; Ctrl-C in the middle of it stops it
at once, releases the port and raises KeyboardInterrupt. Nothing is printed
unless a call is given console=True (then the program's report goes to
stdout and its diagnostics to stderr).
"""
from . import _rompush
from ._rompush import (CommandResult, DownloadResult, FirmwareInformation, Image,  # noqa: F401
                       LaneResult)

__all__ = ['Error', 'SettingsError', 'ImageError', 'LinkError', 'AbortedError', 'StoppedError',
           'Image', 'Emulator', 'DownloadResult', 'LaneResult', 'CommandResult',
           'FirmwareInformation', 'load_image', 'image_map', 'connect', 'stop', '__version__']

__version__ = _rompush.version()


class Error(Exception):
    """A call of rompush that failed: how (outcome), where (step), the exit
    status the program would give, its report line, and every diagnostic."""

    def __init__(self, failure):
        super().__init__(failure.message)
        self.exit_status = failure.exit_status
        self.outcome = failure.outcome
        self.step = failure.step
        self.report_line = failure.report_line
        self.message = failure.message
        self.diagnostics = list(failure.diagnostics)

    def __str__(self):
        parts = [self.message]
        if self.report_line and self.report_line not in self.message:
            parts.append(self.report_line)
        return f"{': '.join(parts)} (exit status {self.exit_status})"


class SettingsError(Error):
    """A value or a port that the program would refuse before it starts."""


class ImageError(Error):
    """The image file could not be opened, read or held."""


class LinkError(Error):
    """An exchange with the emulator failed (NACK, timeout, a port or a server gone)."""


class AbortedError(Error):
    """The download gave up on its own: no EPROM type, not a VRX2, too big."""


class StoppedError(Error):
    """The call was stopped by rompush.stop() (Ctrl-C raises KeyboardInterrupt instead)."""


_ERRORS = {'invalid': SettingsError, 'not loaded': ImageError, 'failed': LinkError,
           'aborted': AbortedError, 'interrupted': StoppedError, 'not started': LinkError}


def _checked(result):
    if isinstance(result, _rompush.Failure):
        if result.outcome == 'interrupted':
            _rompush.clear_stop()  # the next call runs again
        raise _ERRORS.get(result.outcome, Error)(result)
    return result


def load_image(path, binary_start=None):
    """Loads an image file (Intel HEX, S-records, ELF; a raw binary file needs
    binary_start, the address of its first byte) as rompush would."""
    return _checked(_rompush.load_image(str(path), binary_start))


def image_map(image, lanes=1, lane=None):
    """The lines of rompush --map for image: data runs, gaps, EPROM type, CRC,
    and each byte lane when lanes > 1."""
    return _rompush.image_map(image, lanes, lane)


def stop():
    """Stops the download or command that runs in another thread."""
    _rompush.stop()


class Emulator:
    """An emulator on a port, or one port per byte lane. Each call opens the
    port, makes its exchanges and closes it again, as one run of rompush does;
    leaving the with block ends nothing that is still open."""

    def __init__(self, port, baud=115200, stop_bits=2, timeout_ms=1500, tls_ca=None, tls_cert=None,
                 tls_key=None):
        ports = [port] if isinstance(port, str) else [str(p) for p in port]
        self._emulator = _checked(_rompush.Emulator.open(
            ports, baud, stop_bits, timeout_ms, str(tls_ca or ''), str(tls_cert or ''),
            str(tls_key or '')))

    @property
    def ports(self):
        return list(self._emulator.ports)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False

    def download(self, image, eprom_type=None, block=False, verify=False, sram_bank=None,
                 reset_time=None, lanes=1, lane=None, progress=None, console=False):
        """Sends image with its CRC-16, verifies it on request and starts the
        emulation. progress(done, total) is told the bytes confirmed so far,
        in order, ending at the total. Several ports: each gets its byte lane;
        one port with lanes=N, lane=K: only lane K."""
        return _checked(self._emulator.download(image, eprom_type, block, verify, sram_bank,
                                                reset_time, lanes, lane, progress, console))

    def command(self, reset=False, relay=None, bank=None, reset_time=None, console=False):
        """Command mode: a reset pulse alone, or the firmware and status
        queries followed by the relay test, the bank switch and the reset time
        as given."""
        return _checked(self._emulator.command(reset, relay, bank, reset_time, console))

    def firmware_info(self, console=False):
        """The emulator's model, date, time and version."""
        return self.command(console=console).firmware

    def reset(self, console=False):
        """A pulse on DTR, which resets the emulator."""
        return self.command(reset=True, console=console)

    def relay_test(self, value, console=False):
        return self.command(relay=value, console=console)

    def switch_bank(self, bank, console=False):
        """Switches the SRAM bank (1 or 2) while emulating."""
        return self.command(bank=bank, console=console)

    def set_reset_time(self, milliseconds, console=False):
        return self.command(reset_time=milliseconds, console=console)


def connect(port, baud=115200, stop_bits=2, timeout_ms=1500, tls_ca=None, tls_cert=None,
            tls_key=None):
    """An Emulator on port (as -C takes it: PTS3, TTYUSB0, /dev/ttyUSB0,
    rfc2217://host:port, tcp://host:port, rfc2217+tls://host:port,
    tls://host:port) or a list of ports, one per lane. Over TLS the server's
    certificate is checked against tls_ca (or the system's trust store);
    tls_cert and tls_key give a client certificate."""
    return Emulator(port, baud, stop_bits, timeout_ms, tls_ca, tls_cert, tls_key)
