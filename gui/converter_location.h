// SPDX-License-Identifier: Apache-2.0
// Where the converter program is found when the front end starts it.
#pragma once

#include <QString>
#include <QStringList>

struct ConverterSearch {
    QString found;         // the program to start; empty when none was found
    QStringList lookedAt;  // every place tried, in order, for the user's message
};

// The configured location when something exists there; otherwise the first
// executable "tinctora" beside the front end (programFolder), then in the
// converter folder of the build tree the front end was started from
// (programFolder/../converter), then in the folders of pathVariable.
ConverterSearch findConverter(const QString& configured, const QString& programFolder, const QString& pathVariable);
