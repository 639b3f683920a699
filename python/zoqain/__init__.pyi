import os
from types import TracebackType
from typing import Iterable, Iterator, NamedTuple, Optional, Tuple, Type, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, bytes, os.PathLike]
Block = npt.NDArray[np.float32]

MODE_FILE_INPUT: int
MODE_WAVE_INPUT: int
MODE_FILE_OUTPUT: int
MODE_FILE_PLAYBACK: int
MODE_WAVE_INPUT_RECORD: int

__all__ = [
    "Error", "OpenError", "NotFoundError", "DirectoryError", "AccessError",
    "ScaleWarning", "TruncatedWarning", "FileInfo", "DeviceInfo", "Stream",
    "info", "blocks", "read", "write", "listen", "record", "play", "devices", "version",
]

class Error(RuntimeError):
    """A failure of the component or of the package, with the component's own error text."""
    filename: str

class OpenError(OSError, Error):
    """A file that cannot be opened: the file, the system's cause and the component's text."""
    component_text: str
    filename: str

class NotFoundError(OpenError, FileNotFoundError): ...
class DirectoryError(OpenError, IsADirectoryError): ...
class AccessError(OpenError, PermissionError): ...

class ScaleWarning(UserWarning): ...

class TruncatedWarning(UserWarning):
    """A file holds less than its header says, or more than the component counts: read as far as it goes."""

class FileInfo(NamedTuple):
    kind: str
    rate: int
    data_bytes: int
    bytes_per_sample: int
    seconds: float
    channels: int
    encoding: str
    bits_per_sample: int
    bytes_held: int
    note: str
    frames: int

class DeviceInfo(NamedTuple):
    driver: str
    device: str
    input_rates: Tuple[int, ...]
    output_rates: Tuple[int, ...]
    input_error: Optional[str]
    output_error: Optional[str]

class Stream(Iterator[Block]):
    """A running component: an iterator of its blocks and a context manager."""
    @property
    def samples(self) -> int: ...
    @property
    def rate(self) -> int: ...
    @property
    def closed(self) -> bool: ...
    def __iter__(self) -> "Stream": ...
    def __next__(self) -> Block: ...
    def read_into(self, rows: npt.NDArray[np.float32]) -> int: ...
    def write(self, block: npt.ArrayLike) -> None: ...
    def write_rows(self, rows: npt.ArrayLike) -> None: ...
    def write_samples(self, samples: npt.ArrayLike) -> None: ...
    def close(self) -> None: ...
    def abandon(self) -> None: ...
    def __enter__(self) -> "Stream": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...

def info(path: _Path) -> FileInfo: ...
def blocks(
    path: _Path,
    ms: int = 20,
    offset: int = 0,
    count: Optional[int] = None,
    rate: Optional[int] = None,
    channel: Optional[int] = None,
) -> Stream: ...
def read(
    path: _Path,
    ms: int = 20,
    offset: int = 0,
    count: Optional[int] = None,
    rate: Optional[int] = None,
    channel: Optional[int] = None,
) -> npt.NDArray[np.float32]: ...
def samples(path: _Path, channel: Optional[int] = None) -> Tuple[npt.NDArray[np.int16], int]: ...
def write(path: _Path, blocks: Union[npt.ArrayLike, Iterable[npt.ArrayLike]], rate: int, ms: int = 20,
          frames: Optional[int] = None) -> int: ...
def listen(rate: int = 8000, ms: int = 20) -> Stream: ...
def record(path: _Path, rate: int = 8000, ms: int = 20) -> Stream: ...
def play(path: _Path, ms: int = 20) -> Stream: ...
def devices() -> DeviceInfo: ...
def version() -> str: ...
