// SPDX-License-Identifier: Apache-2.0
// Text helpers for paths and command-line pieces.
#pragma once

#include <QString>
#include <QStringList>

// The text between two double quotes; quotes inside are not escaped.
QString addQuotes(const QString& text);

// The text up to its first NUL character, or the whole text when it has none.
QString trimAtNull(const QString& text);
