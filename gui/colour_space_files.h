// SPDX-License-Identifier: Apache-2.0
// What a colour-space file is, in a line for the colour-space dialog: an ICC
// profile with its description, a text parameter file, or why it cannot be
// used. The converter tells the two kinds apart by their content, and so
// does this.
#pragma once

#include <QString>

// The file dialog's filter: both kinds together, then each alone.
QString colourSpaceFileFilter();

// "" for an empty path; otherwise one line about the file.
QString colourSpaceFileSummary(const QString& path);
