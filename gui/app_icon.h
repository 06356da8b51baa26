// SPDX-License-Identifier: Apache-2.0
// The program's icon.
#pragma once

#include <QIcon>

// The icon from the program's resources; drawn in code where no SVG reader is
// installed, so the window always has it.
QIcon tinctoraIcon();
