from typing import Callable, ContextManager, Iterable, Optional, Sequence, Union

__version__: str

class Error(Exception):
    exit_status: int
    outcome: str
    step: str
    report_line: str
    message: str
    diagnostics: list[str]

class SettingsError(Error): ...
class ImageError(Error): ...
class LinkError(Error): ...
class AbortedError(Error): ...
class StoppedError(Error): ...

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
    def runs(self) -> list[tuple[int, int]]: ...
    def bytes(self, offset: int = 0, count: Optional[int] = None) -> bytes: ...

class LaneResult:
    lane: int
    port: str
    outcome: str
    exit_status: int
    report_line: str
    bytes_total: int
    bytes_confirmed: int
    crc16: Optional[int]
    seconds: float

class DownloadResult:
    bytes_confirmed: int
    crc16: int
    lanes: list[LaneResult]
    report: list[str]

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

Progress = Callable[[int, int], object]

def load_image(path: str, binary_start: Optional[int] = None) -> Image: ...
def image_map(image: Image, lanes: int = 1, lane: Optional[int] = None) -> list[str]: ...
def stop() -> None: ...

class Emulator(ContextManager["Emulator"]):
    def __init__(self, port: Union[str, Sequence[str]], baud: int = 115200,
                 stop_bits: float = 2, timeout_ms: int = 1500, tls_ca: Optional[str] = None,
                 tls_cert: Optional[str] = None, tls_key: Optional[str] = None) -> None: ...
    @property
    def ports(self) -> list[str]: ...
    def __enter__(self) -> "Emulator": ...
    def download(self, image: Image, eprom_type: Optional[int] = None, block: bool = False,
                 verify: bool = False, sram_bank: Optional[int] = None,
                 reset_time: Optional[int] = None, lanes: int = 1, lane: Optional[int] = None,
                 progress: Optional[Progress] = None, console: bool = False) -> DownloadResult: ...
    def command(self, reset: bool = False, relay: Optional[int] = None, bank: Optional[int] = None,
                reset_time: Optional[int] = None, console: bool = False) -> CommandResult: ...
    def firmware_info(self, console: bool = False) -> FirmwareInformation: ...
    def reset(self, console: bool = False) -> CommandResult: ...
    def relay_test(self, value: int, console: bool = False) -> CommandResult: ...
    def switch_bank(self, bank: int, console: bool = False) -> CommandResult: ...
    def set_reset_time(self, milliseconds: int, console: bool = False) -> CommandResult: ...

def connect(port: Union[str, Sequence[str]], baud: int = 115200, stop_bits: float = 2,
            timeout_ms: int = 1500, tls_ca: Optional[str] = None, tls_cert: Optional[str] = None,
            tls_key: Optional[str] = None) -> Emulator: ...
