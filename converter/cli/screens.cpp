// SPDX-License-Identifier: Apache-2.0
// The usage, version and credits screens.
#include <string>
#include <string_view>

#include "cli.h"

namespace {
// The maker's line and the library acknowledgements; the manual page has the rest.
constexpr const char* kUsageLines[] = {
    "",
    "                                tinctora",
    "              The Tinctora authors, 2001",
    "",
    "This program converts JPEG or TIFF images from one color space to another.  ",
    "By default, it is configured to convert images captured with a Minolta ",
    "DiMage 5/7 camera to a more conventional sRGB color space.  However, any ",
    "combination of input and output color spaces can be specified using text ",
    "configuration files.",
    "PNG images are converted too, and -a3 writes PNG.",
    "",
    "Usage:",
    "",
    "\ttinctora [options] [--] inputFile...",
    "\ttinctora [options] --files-from LIST",
    "",
    "Options:",
    "",
    "-aN        Output file format. 0=JPEG (default), 1=BMP, 2=TIFF, 3=PNG",
    "-d         Accepted for compatibility; has no effect.",
    "-fSTRING   STRING is used to create an output filename, by appending it to ",
    "           the input filename, before the file extension. (Default = \"_fixed\")",
    "-gN        N=0.5-2.0.  Changes brightness/contrast by adjusting output color ",
    "           space tone reproduction curve (larger numbers decrease contrast, ",
    "           increasing shadow detail.  Smaller numbers increase contrast, ",
    "           1.0 produces no change).",
    "-glN       N=0.5-2.0.  Decreases/increases shadow brightness.",
    "-gmN       N=0.5-2.0.  Decreases/increases mid-tone brightness.",
    "-ghN       N=0.5-2.0.  Decreases/increases highlight brightness.",
    "-ppN       N=0.0-8.0.  \"Push Process\" image by N stops.  Adjusts linearized ",
    "           data to simulate push processing during film development.  Higher ",
    "           numbers brighten image",
    "-sN        N=0.1-3.0.  Increases/decreases saturation, by adjusting the output",
    "           color space r,g,b chromaticity coordinates relative to the white ",
    "           point coordinates.  Larger numbers decrease saturation, smaller ",
    "           numbers increase saturation, 1.0 produces no change.",
    "-srN       N=0.1-3.0.  Increases/decreases red channel saturation",
    "-sgN       N=0.1-3.0.  Increases/decreases green channel saturation",
    "-sbN       N=0.1-3.0.  Increases/decreases blue channel saturation",
    "-iFILE     FILE describes the input color space: an RGB ICC profile",
    "           (matrix/TRC, such as Adobe RGB or sRGB) or a text parameter file.",
    "-oFILE     FILE describes the output color space, in the same ways.",
    "--input-profile embedded",
    "           Each photo's own ICC profile (JPEG APP2 markers, TIFF ICC tag,",
    "           PNG iCCP chunk) is its input color space; photos without one",
    "           use -i's space.",
    "-e         Transfer the time stamp of the input file to the output file.",
    "-qN        N=1-100.  Set output JPEG quality (default = use same setting as ",
    "           input file).",
    "-vN        N=0-7.  Verbosity.  Higher numbers yield more information.",
    "--files-from LIST",
    "           Also converts the files named in LIST, one name per line",
    "           (\"-\" reads standard input).  Names from a list are taken as",
    "           they stand: never as options or wildcard patterns.",
    "--null     Names in --files-from lists end with a NUL character instead",
    "           of a line break (as \"find -print0\" writes them).",
    "--embed-profile",
    "           Also gives outputs of inputs without an ICC profile the profile",
    "           of the output color space (JPEG, TIFF and PNG outputs).",
    "--max-pixels N",
    "           Skips pictures of more than N pixels (default 300000000;",
    "           0 = no limit).",
    "--output-folder DIR",
    "           Writes every output into the existing folder DIR instead of",
    "           beside its input, named as it would be there.",
    "--if-exists WHAT",
    "           When an output's name is taken: overwrite it (default), skip",
    "           the file (reported, not a failure), or unique: write NAME-1.jpg,",
    "           NAME-2.jpg, ... instead.",
    "--depth N  N=8 or 16 (default: as the input).  16-bit TIFFs and PNGs",
    "           are read and converted at 16 bits, and their TIFF and PNG",
    "           outputs written at 16 bits, unless N=8; N=16 writes those of",
    "           8-bit inputs at 16 bits too.  JPEG and BMP outputs are 8-bit.",
    "--png-level N",
    "           N=0-9.  Deflate level of PNG outputs (default 1).",
    "--png-filter WHAT",
    "           Row filters of PNG outputs: adaptive (default) or none.",
    "--         Ends the options: every later argument is an input file.",
    "-version   Shows Tinctora version number (also --version)",
    "-credits   Shows credits and acknowledgements",
    "-?         Shows this screen (also --help).",
    "",
    "Examples:",
    "",
    "\ttinctora pict0001.jpg",
    "\ttinctora -g1.2 pict*.jpg",
    "\ttinctora -iInConfig.txt -oOutConfig.txt pict0001.jpg",
    "\ttinctora -iAdobeRGB1998.icc -osRGB.icc pict0001.jpg",
    "\ttinctora --input-profile=embedded -osRGB.icc pict*.jpg",
    "\tfind photos -name '*.jpg' -print0 | tinctora --null --files-from -",
    "\ttinctora --output-folder ~/fixed --if-exists=skip /media/cdrom/*.jpg",
    "",
    "Credits:",
    "\tTinctora is based in part on the work of the Independent JPEG Group, ",
    "\tand uses the TIFF library (LibTiff) by Sam Leffler and Silicon Graphics, Inc.",
    "",
    "The full manual: man tinctora",
};

// The compiler joins the adjacent literals into one text, so each piece needs its own \n where a
// line should end. The leading blank line and the three closing newlines are part of the text, and
// nothing is added when it is handed out. The view points at static storage and stays valid for
// the whole run.
constexpr std::string_view kCredits =
    "\nThis software uses code provided by:\n\n"
    "LibTiff\n"
    "Copyright (c) 1988-1997 Sam Leffler\n"
    "Copyright (c) 1991-1997 Silicon Graphics, Inc.\n"
    "\n\n"
    "IJG JPEG Library\n"
    "\"This software is based in part on the work of the Independent JPEG Group\"\n\n\n";
}  // namespace

// Builds the chosen screen as one string and prints nothing itself; run(), for example, passes the
// usage text to writeStdout when no arguments were given. The result is a fresh string owned by
// the caller, so changing it leaves the tables above untouched.
std::string screenText(Screen screen) {
  // There is no default label, so a compiler that warns about unhandled enumerators can point here
  // when a new Screen value is added.
  switch (screen) {
    // The braces give the local string a scope of its own. Without them the jumps to the later
    // cases would cross its initialisation, which C++ rejects.
    case Screen::Usage: {
      std::string text;
      // The loop takes its length from the array, so a line can be added or removed in the table
      // without a count to update. The order of the table is the order on the screen.
      for (const char* line : kUsageLines) {
        // Appending a plain char pointer reads up to its terminating NUL, so an entry must not be
        // a null pointer; an empty line is written as "" in the table.
        text += line;
        // The entries carry no line end of their own, so it is added here, once per entry:
        // "Usage:" followed by "" becomes "Usage:\n\n". A \n at the end of an entry would
        // therefore show as an extra blank line.
        text += '\n';
      }
      // The text already ends with a line break after the last entry, so a caller need not add
      // one.
      return text;
    }
    case Screen::Version:
      // The explicit std::string makes the first + a string concatenation; two plain character
      // pointers could not be added. The line breaks around the text set it off by a blank line
      // above and end its own line.
      return std::string("\nVersion ") + TINCTORA_VERSION_TEXT + "\n";
    case Screen::Credits:
      // A string_view does not turn into a std::string implicitly, so the copy is spelled out; it
      // goes by the view's length, not by a search for a NUL.
      return std::string(kCredits);
    // Named so that the switch covers it openly; it shares the empty result below.
    case Screen::None:
      break;
  }
  // Also catches a value outside the named enumerators, for which no case matches. Without this
  // return such a value would run off the end of the function, which is undefined behaviour.
  return {};
}
