// SPDX-License-Identifier: Apache-2.0
// Reader of colour-space parameter files. The file is read in pieces of at
// most 255 characters (a longer line is split, each piece treated as a line);
// keywords are case-sensitive substrings and numbers are read with sscanf.
#include "configparser.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "engine_io.h"
#include "tinctora.h"

namespace {

enum Tag { TAG_NONE, TAG_RTRC, TAG_GTRC, TAG_BTRC, TAG_KTRC, TAG_RXYZ, TAG_GXYZ, TAG_BXYZ, TAG_WTPT };

constexpr const char* tagKeywords[] = {nullptr, "rTRC", "gTRC", "bTRC", "kTRC", "rXYZ", "gXYZ", "bXYZ", "wtpt"};
constexpr const char* tagStrings[] = {"None",      "Red TRC", "Green TRC", "Blue TRC", "Gray TRC",
                                      "Red XYZ",   "Green XYZ", "Blue XYZ", "White Point"};

constexpr std::size_t kLineBuffer = 256;  // one piece: up to 255 characters and the terminator

struct ReaderState {
  ColorSpace& cs;
  const EngineMessageContext& messages;
  int tag = TAG_NONE;
  int elementCount = 0;
};

// Reads the next piece like fgets: up to and including '\n', at most 255
// characters. Returns false at the end of the input when nothing was read.
bool readPiece(std::istream& in, char (&buffer)[kLineBuffer]) {
  std::size_t length = 0;
  std::streambuf* source = in.rdbuf();
  while (length < kLineBuffer - 1) {
    const int c = source->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    buffer[length++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[length] = '\0';
  return length > 0;
}

int tagOf(const char* line) {
  for (int tag = TAG_RTRC; tag <= TAG_WTPT; ++tag) {
    if (std::strstr(line, tagKeywords[tag])) return tag;
  }
  return TAG_NONE;
}

// Curve entry of point k of an n-point curve: k * 256.0 / n, truncated toward
// zero. Quotients outside int (and NaN, for a missing count) give INT_MIN, the
// value the x86-64 conversion yields, instead of undefined behaviour.
int curveEntry(int k, int n) {
  const double q = k * 256.0 / n;
  if (!(q > -2147483649.0 && q < 2147483648.0)) return INT_MIN;
  return static_cast<int>(q);
}

void readCurveLine(ReaderState& st, const char* line) {
  if (const char* gamma = std::strstr(line, "gamma of")) {
    char word1[kLineBuffer], word2[kLineBuffer];
    double exponent;
    if (std::sscanf(gamma, "%s %s %lf", word1, word2, &exponent) == 3) {
      static constexpr int selectorOf[] = {0, 1, 2, 3, 0};  // kTRC writes all three curves
      generateTransferFunctionFromGamma(st.cs, exponent, exponent, exponent, 1.0, selectorOf[st.tag], st.messages);
    }
    return;
  }
  if (std::strstr(line, "No.") && std::strstr(line, "lements")) {
    char word1[kLineBuffer], word2[kLineBuffer], word3[kLineBuffer];
    int count = 0;
    if (std::sscanf(line, "%s %s %s %d", word1, word2, word3, &count) < 4 || count <= 0) {
      st.messages.fatal("Error: Could not determine number of elements in curve");
    }
    st.elementCount = count;
    st.messages.message(MSG_DIAG, formatText("Attempting to read %d curve elements", count));
    return;
  }
  if (!std::strchr(line, ':')) return;
  int point;
  double value;
  if (std::sscanf(line, "%d:%lf", &point, &value) != 2) return;
  const int entry = curveEntry(point, st.elementCount);
  if (entry < 0 || entry > 255) {
    st.messages.message(MSG_PROGRESS,
                        formatText("Ignoring illegal value (point %d out of %d?) in tonal reproduction curve parameters",
                                   entry, st.elementCount));
    return;
  }
  st.messages.message(MSG_DIAG, formatText("Adding tone reproduction curve point: %d = %f", entry, value));
  for (int c = 0; c < 3; ++c) {
    if (st.tag == TAG_RTRC + c || st.tag == TAG_KTRC) {
      st.cs.curves[c][entry] = value;
      st.cs.exactCurves[c] = nullptr;  // a point of its own: the entries are the curve now
    }
  }
}

void readXYZLine(ReaderState& st, const char* line) {
  int unused;
  double X, Y, Z;
  if (std::sscanf(line, "%d:%lf,%lf,%lf", &unused, &X, &Y, &Z) != 4) return;
  st.messages.message(MSG_DIAG, formatText("Assigning X,Y,Z: %lf, %lf, %lf\n", X, Y, Z));
  if (st.tag == TAG_WTPT) {
    st.cs.whitePointVector = {X, Y, Z};
    return;
  }
  const int column = st.tag - TAG_RXYZ;
  const double S = (X + Y) + Z;
  st.cs.chromaticityMatrix[column] = X / S;
  st.cs.chromaticityMatrix[3 + column] = Y / S;
  st.cs.chromaticityMatrix[6 + column] = Z / S;
}

void readDataLine(ReaderState& st, const char* line) {
  if (st.tag >= TAG_RTRC && st.tag <= TAG_KTRC) {
    readCurveLine(st, line);
  } else if (st.tag >= TAG_RXYZ && st.tag <= TAG_WTPT) {
    readXYZLine(st, line);
  }
}

}  // namespace

void readParameterFile(ColorSpace& cs, const std::string& fileName, const EngineMessageContext& messages) {
  messages.message(MSG_PROGRESS, formatText("Reading parameter file: %s\n", fileName.c_str()));
  std::ifstream file(fileName, std::ios::in | std::ios::binary);
  if (!file.is_open()) messages.fatal(formatText("\nError: Could not open %s", fileName.c_str()));
  readParameterStream(cs, file, messages);
}

void readParameterStream(ColorSpace& cs, std::istream& in, const EngineMessageContext& messages) {
  ReaderState st{cs, messages};
  char line[kLineBuffer];
  while (readPiece(in, line)) {
    // From here on the piece is a C string: it ends at an embedded NUL.
    if (line[0] == '#') continue;
    if (std::strstr(line, "sig")) {
      st.elementCount = 0;
      st.tag = tagOf(line);
      if (st.tag == TAG_NONE) continue;
      messages.message(MSG_DIAG, formatText("Reading tag: %s", tagStrings[st.tag]));
    }
    readDataLine(st, line);
  }
  interpolateTransferFunctionPoints(cs, messages);
}
