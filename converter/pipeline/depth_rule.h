// SPDX-License-Identifier: Apache-2.0
// The run's depth rule, in one place so that the converter, the batch
// helpers and the front end's preview all take a picture the same way: the
// preview must show exactly what the converter writes.
//
// A run's depth (--depth) is 8, 16, or 0 when not given, which follows the
// input: a picture of 16-bit samples that the 16-bit reading takes (a TIFF
// that readsAtSixteenBits takes, a 16-bit PNG) is read and converted at 16
// bits, and a TIFF or PNG output of it is written at 16 bits; every other
// picture keeps the 8-bit reading. --depth 8 reads every picture at 8 bits;
// --depth 16 also writes a TIFF or PNG output of an 8-bit picture at 16 bits
// (its samples widened to v * 257 and converted at 16 bits).
#pragma once

// Whether the picture is read and converted at 16 bits. `sixteenBitPicture`:
// its samples are 16-bit ones that the 16-bit reading takes.
inline bool convertsAtSixteenBits(int runDepth, bool sixteenBitPicture) { return sixteenBitPicture && runDepth != 8; }

// Whether an output that can hold 16 bits (TIFF, PNG) is written at 16 bits.
inline bool writesSixteenBits(int runDepth, bool convertedAtSixteenBits) {
  return convertedAtSixteenBits || runDepth == 16;
}

// Whether a picture of 16-bit samples that the 16-bit reading refuses gets a
// note that it is read at 8 bits: only when the run did not ask for 8 bits.
inline bool notesEightBitReading(int runDepth) { return runDepth != 8; }
