// SPDX-License-Identifier: Apache-2.0
// Copying a file's times onto another file.
#pragma once

#include <string>

// Gives `destination` the last-access and last-modification times of `source`,
// to the nanosecond (Linux keeps no settable creation time). The source is only
// looked at, never opened for writing, so read-only files serve as well.
// Returns nothing on success, else the error line (with its line break) for
// standard error.
std::string transferTimeStamp(const char* source, const char* destination);
