# SPDX-License-Identifier: Apache-2.0
"""Exact colour correction of photographs, as the tinctora program does it.

A Conversion is set up once from the same settings the command line takes
(colour-space files, brightness, saturation, push) and then applied to any
number of pictures, from any number of threads:

    >>> import numpy, tinctora
    >>> conversion = tinctora.Conversion(saturation=1.25, midtones=1.1)
    >>> fixed = conversion.apply(numpy.zeros((480, 640, 3), numpy.uint8))

convert_file() converts one JPEG or TIFF file as `tinctora` does, byte for
byte, and writes its output atomically, so it suits a process pool or a
Dask cluster: a task that dies leaves no partial file, and a retry simply
writes the file again.

Failures raise Error: SetupError (also a ValueError) for settings or
colour-space files that cannot be used, FileError (also an OSError) for a
file that cannot be converted. Their text is the program's message.
"""

import os as _os
import warnings as _warnings


class Error(Exception):
    """Base of every tinctora failure; the text is the program's message."""


class SetupError(Error, ValueError):
    """The settings or a colour-space file cannot be used."""


class FileError(Error, OSError):
    """A file could not be converted.

    Attributes: ``input`` the input's name; ``output`` the output's name
    (written, from a damaged input, only when ``damaged`` is true; otherwise
    nothing new is under it); ``messages`` the file's console text.
    """


from . import _tinctora  # noqa: E402  (the exceptions above must exist first)

__version__ = _tinctora.__version__
__all__ = ["Conversion", "convert_file", "Error", "SetupError", "FileError", "__version__"]

_FORMATS = {"jpeg": 0, "jpg": 0, "bmp": 1, "tiff": 2, "tif": 2}


def _number(option, value, default):
    if value is None or float(value) == default:
        return []
    return [option + repr(float(value))]


def _space(option, name):
    if name is None:
        return []
    name = _os.fspath(name)
    if not name:
        raise SetupError("an empty colour-space file name")
    return [option + name]


def _warn(texts):
    for text in texts:
        _warnings.warn(text, UserWarning, stacklevel=3)


class Conversion:
    """A colour conversion, set up once; immutable and safe to share.

    Each keyword is one option of the tinctora command line, with its range:

    input_space   -iFILE  the input colour space: an RGB matrix/TRC ICC
                          profile or a text parameter file (default: the
                          built-in Minolta DiMage 5/7 space)
    output_space  -oFILE  the output colour space (default: built-in sRGB)
    gamma         -gN     0.5-2.0, all three parts of the output tone curve
    shadows       -glN    0.5-2.0, shadows only (default: as gamma)
    midtones      -gmN    0.5-2.0, mid-tones only (default: as gamma)
    highlights    -ghN    0.5-2.0, highlights only (default: as gamma)
    saturation    -sN     0.1-3.0, all three primaries; larger numbers
                          decrease saturation, 1.0 changes nothing
    red, green, blue  -srN -sgN -sbN  one primary (default: as saturation)
    push          -ppN    0.0-8.0 stops of push processing

    A value outside its range is used as given, with the program's warning
    (UserWarning). A file that cannot be read raises SetupError.
    """

    __slots__ = ("_setup",)

    def __init__(self, input_space=None, output_space=None, gamma=1.0, shadows=None, midtones=None,
                 highlights=None, saturation=1.0, red=None, green=None, blue=None, push=0.0):
        arguments = (_space("-i", input_space) + _space("-o", output_space)
                     + _number("-g", gamma, 1.0) + _number("-gl", shadows, None)
                     + _number("-gm", midtones, None) + _number("-gh", highlights, None)
                     + _number("-s", saturation, 1.0) + _number("-sr", red, None)
                     + _number("-sg", green, None) + _number("-sb", blue, None)
                     + _number("-pp", push, 0.0))
        object.__setattr__(self, "_setup", _tinctora.Setup(arguments))
        _warn(self._setup.warnings)

    @classmethod
    def from_arguments(cls, arguments):
        """The conversion that these tinctora options give, e.g. ["-g1.2", "-s0.9"]."""
        conversion = cls.__new__(cls)
        object.__setattr__(conversion, "_setup", _tinctora.Setup(list(arguments)))
        _warn(conversion._setup.warnings)
        return conversion

    @property
    def arguments(self):
        """The tinctora options that make this conversion (a tuple of str)."""
        return tuple(self._setup.arguments)

    @property
    def messages(self):
        """What the program prints while it sets these colour spaces up."""
        return self._setup.messages

    def apply(self, picture, out=None):
        """Converts a picture; returns a new array, or ``out`` filled.

        picture: a numpy array of shape (height, width, 3), dtype uint8 or
        uint16, any strides. uint8 gives exactly the pixels tinctora writes;
        uint16 goes through the engine's 16-bit converter (a code v * 257
        gives the 8-bit result times 257, up to truncation).
        out: a C-contiguous, writeable array of the same dtype and shape
        (it may be ``picture`` itself). A wrong dtype raises TypeError, a
        wrong shape, layout or overlap ValueError.

        The interpreter's lock is released while the rows are converted on
        the module's threads, so other Python threads run meanwhile.
        """
        return self._setup.apply(picture, out)

    def __setattr__(self, name, value):
        raise AttributeError("a Conversion cannot be changed; make a new one")

    def __reduce__(self):
        # Sent to another process (a Dask worker) as its options: the
        # colour-space files are read again there.
        return (Conversion.from_arguments, (self.arguments,))

    def __repr__(self):
        return "tinctora.Conversion.from_arguments(%r)" % (list(self.arguments),)


def _format_code(format, output):
    if format is None and output is not None:
        format = _os.path.splitext(output)[1].lstrip(".") or None
        if format is not None and format.lower() not in _FORMATS:
            format = None
    if format is None:
        return 0
    code = _FORMATS.get(str(format).lower())
    if code is None:
        raise ValueError("format must be 'jpeg', 'bmp' or 'tiff', not %r" % (format,))
    return code


def convert_file(input, output=None, conversion=None, format=None, quality=None, embed_profile=False,
                 keep_times=False):
    """Converts one JPEG or TIFF file as the tinctora program does.

    input: the file's name. output: the output's name; by default the
    program's (beside the input, "_fixed" and the format's extension).
    conversion: a Conversion (default: Conversion()). format: 'jpeg',
    'bmp' or 'tiff' (-a); by default the output name's extension tells, else
    JPEG. quality: 1-100 (-q); by default a JPEG input keeps its coding.
    embed_profile: also give outputs of inputs without an ICC profile the
    output space's profile (--embed-profile). keep_times: copy the input's
    time stamps (-e).

    The output has the very bytes the program writes; it is written under a
    temporary name and renamed when complete, so no partial file is ever
    seen under its name. Returns (output name, the file's console text).
    Raises FileError when the file cannot be converted.
    """
    if conversion is None:
        conversion = Conversion()
    input = _os.fspath(input)
    output = None if output is None else _os.fspath(output)
    arguments = list(conversion.arguments) + ["-a%d" % _format_code(format, output)]
    if quality is not None:
        arguments.append("-q%d" % int(quality))
    if embed_profile:
        arguments.append("--embed-profile")
    if keep_times:
        arguments.append("-e")
    arguments += ["--", input]
    status, written, messages, problem, warnings = _tinctora.convert_file(conversion._setup, arguments, output)
    _warn(warnings)
    if status != "converted":
        error = FileError(problem)
        error.input, error.output, error.messages = input, written, messages
        error.damaged = status == "damaged"
        raise error
    return written, messages
