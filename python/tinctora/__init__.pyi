# SPDX-License-Identifier: Apache-2.0
# Type stubs of the tinctora package.
import os
from typing import Iterable, Literal, Optional, Tuple, TypeVar, Union

import numpy as np
import numpy.typing as npt

__version__: str

_Path = Union[str, os.PathLike[str]]
_Picture = TypeVar("_Picture", npt.NDArray[np.uint8], npt.NDArray[np.uint16])

class Error(Exception): ...
class SetupError(Error, ValueError): ...

class FileError(Error, OSError):
    input: str
    output: str
    messages: str
    damaged: bool

class Conversion:
    def __init__(
        self,
        input_space: Optional[_Path] = ...,
        output_space: Optional[_Path] = ...,
        gamma: float = ...,
        shadows: Optional[float] = ...,
        midtones: Optional[float] = ...,
        highlights: Optional[float] = ...,
        saturation: float = ...,
        red: Optional[float] = ...,
        green: Optional[float] = ...,
        blue: Optional[float] = ...,
        push: float = ...,
    ) -> None: ...
    @classmethod
    def from_arguments(cls, arguments: Iterable[str]) -> "Conversion": ...
    @property
    def arguments(self) -> Tuple[str, ...]: ...
    @property
    def messages(self) -> str: ...
    def apply(self, picture: _Picture, out: Optional[_Picture] = ...) -> _Picture: ...

def convert_file(
    input: _Path,
    output: Optional[_Path] = ...,
    conversion: Optional[Conversion] = ...,
    format: Optional[Literal["jpeg", "jpg", "bmp", "tiff", "tif"]] = ...,
    quality: Optional[int] = ...,
    embed_profile: bool = ...,
    keep_times: bool = ...,
) -> Tuple[str, str]: ...
