// SPDX-License-Identifier: Apache-2.0
// The converter's arguments for the settings and slider positions: one
// function, used by the batch and by the preview, so that the preview shows
// exactly what a batch would write.
#pragma once

#include "settings.h"

#include <QString>
#include <QStringList>
#include <array>

using SliderPositions = std::array<int, SliderStateStore::SliderCount>;

struct ConverterArguments {
    // As shown in the output box: every piece begins with a space; paths are
    // in double quotes.
    QString text;
    // As the converter receives them, one per element. Paths are passed
    // whole; the user's own texts (output-name suffix, extra arguments) are
    // split as a command line would split them.
    QStringList list;
};

// Everything but the image path. Sliders at their neutral positions (1000,
// push 0) add nothing.
ConverterArguments converterArguments(const Settings& settings, const SliderPositions& sliders);

// A slider's quotient for a command line: value / 1000, shortest form, '.'.
QString sliderArgumentText(int value);
