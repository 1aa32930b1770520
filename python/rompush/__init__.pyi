import os
from typing import Callable, ContextManager, Optional, Sequence, Union

__version__: str

PathLike = Union[str, "os.PathLike[str]"]

class LaneResult:
    lane: int
    port: str
    outcome: str  # complete, failed, aborted, interrupted, held, not started
    step: str
    exit_status: int
    report_line: str
    where: str
    bytes_total: int
    bytes_confirmed: int
    crc16: Optional[int]  # the CRC sent: of this lane's bytes
    seconds: float
    diagnostics: list[str]

class Error(Exception):
    exit_status: int
    outcome: str  # invalid, not loaded, failed, aborted, interrupted, not started, closed
    step: str
    lane: Optional[int]
    port: str
    report_line: str
    where: str
    message: str
    diagnostics: list[str]
    lanes: list[LaneResult]

class SettingsError(Error): ...
class ImageError(Error): ...
class LinkError(Error): ...
class AbortedError(Error): ...
class StoppedError(Error): ...
class ClosedError(Error): ...

class ImageRun:
    first: int
    length: int

class Image:
    @property
    def file(self) -> str: ...
    @property
    def format(self) -> str: ...
    @property
    def load_address(self) -> int: ...
    @property
    def size(self) -> int: ...
    @property
    def crc16(self) -> int: ...
    @property
    def runs(self) -> list[ImageRun]: ...
    def bytes(self, offset: int = 0, count: Optional[int] = None) -> bytes: ...

class DownloadResult:
    bytes_confirmed: int
    crc16: Optional[int]  # the CRC sent over one port; None for a port list (see lanes)
    lanes: list[LaneResult]
    report: list[str]
    diagnostics: list[str]

class FirmwareInformation:
    model: str
    date: str
    time: str
    version: str
    is_vrx2: bool

class CommandResult:
    firmware: Optional[FirmwareInformation]
    status: str
    report: list[str]
    diagnostics: list[str]
    lanes: list[LaneResult]

Progress = Callable[[int, int], object]
Line = Callable[[str], object]

def load_image(path: PathLike, binary_start: Optional[int] = None) -> Image: ...
def image_map(image: Image, lanes: int = 1, lane: Optional[int] = None) -> list[str]: ...
def stop() -> None: ...

class Emulator(ContextManager["Emulator"]):
    def __init__(self, port: Union[str, Sequence[str]], baud: int = 115200,
                 stop_bits: float = 2, timeout_ms: int = 1500, tls_ca: Optional[PathLike] = None,
                 tls_cert: Optional[PathLike] = None, tls_key: Optional[PathLike] = None,
                 on_report_line: Optional[Line] = None, on_diagnostic: Optional[Line] = None,
                 on_progress: Optional[Progress] = None,
                 trace: Union[PathLike, Line, None] = None) -> None: ...
    @property
    def ports(self) -> list[str]: ...
    @property
    def is_open(self) -> bool: ...
    def __enter__(self) -> "Emulator": ...
    def close(self) -> None: ...
    def stop(self) -> None: ...
    def download(self, image: Image, eprom_type: Optional[int] = None, block: bool = False,
                 verify: bool = False, sram_bank: Optional[int] = None,
                 reset_time: Optional[int] = None, lanes: Optional[int] = None,
                 lane: Optional[int] = None,
                 progress: Optional[Progress] = None, console: bool = False) -> DownloadResult: ...
    def command(self, reset: bool = False, relay: Optional[int] = None, bank: Optional[int] = None,
                reset_time: Optional[int] = None, console: bool = False) -> CommandResult: ...
    def firmware_info(self, console: bool = False) -> FirmwareInformation: ...
    def reset(self, console: bool = False) -> CommandResult: ...
    def relay_test(self, value: int, console: bool = False) -> CommandResult: ...
    def switch_bank(self, bank: int, console: bool = False) -> CommandResult: ...
    def set_reset_time(self, milliseconds: int, console: bool = False) -> CommandResult: ...

def connect(port: Union[str, Sequence[str]], baud: int = 115200, stop_bits: float = 2,
            timeout_ms: int = 1500, tls_ca: Optional[PathLike] = None,
            tls_cert: Optional[PathLike] = None, tls_key: Optional[PathLike] = None,
            on_report_line: Optional[Line] = None, on_diagnostic: Optional[Line] = None,
            on_progress: Optional[Progress] = None,
            trace: Union[PathLike, Line, None] = None) -> Emulator: ...
