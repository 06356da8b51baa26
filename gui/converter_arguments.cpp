// SPDX-License-Identifier: Apache-2.0
#include "converter_arguments.h"

#include "process_runner.h"
#include "text_utils.h"

namespace {

bool hasMoreThanSpaces(const QString& text)
{
    for (QChar c : text)
        if (c != u' ')
            return true;
    return false;
}

}  // namespace

QString sliderArgumentText(int value)
{
    // Always '.': the converter reads -pp without turning ',' into '.'.
    return QString::number(value / 1000.0, 'g', 15);
}

ConverterArguments converterArguments(const Settings& s, const SliderPositions& sliders)
{
    ConverterArguments arguments;
    auto pathPiece = [&arguments](const QString& option, const QString& path) {
        arguments.text += QStringLiteral(" ") + option + addQuotes(path);
        arguments.list.append(option + path);
    };
    auto plainPiece = [&arguments](const QString& piece) {
        arguments.text += QStringLiteral(" ") + piece;
        arguments.list.append(piece);
    };
    // The user's own texts are split as the converter's command line would
    // split them, so that what runs is what the output box shows.
    auto userPiece = [&arguments](const QString& text) {
        arguments.text += QStringLiteral(" ") + text;
        arguments.list += splitCommandLine(text);
    };

    if (s.useInputColorSpace != 0 && !s.inputColorSpace.isEmpty())
        pathPiece(QStringLiteral("-i"), s.inputColorSpace);
    if (s.useOutputColorSpace != 0 && !s.outputColorSpace.isEmpty())
        pathPiece(QStringLiteral("-o"), s.outputColorSpace);
    if (s.useEmbeddedProfile != 0)
        plainPiece(QStringLiteral("--input-profile=embedded"));

    static const char* const options[SliderStateStore::SliderCount] = {"-sr", "-sg", "-sb", "-gl",
                                                                       "-gm", "-gh", "-pp"};
    for (int i = 0; i < SliderStateStore::SliderCount; ++i) {
        const int neutral = i == 6 ? 0 : 1000;
        if (sliders[i] != neutral)
            plainPiece(QLatin1String(options[i]) + sliderArgumentText(sliders[i]));
    }

    if (s.JPEGUseInputValue == 0)
        plainPiece(QStringLiteral("-q") + QString::number(s.JPEGQuality));
    if (hasMoreThanSpaces(s.OutputNameString))
        userPiece(QStringLiteral("-f") + s.OutputNameString);
    if (hasMoreThanSpaces(s.CommandLineArgs))
        userPiece(s.CommandLineArgs);
    if (s.TransferTimeStamp != 0)
        plainPiece(QStringLiteral("-e"));
    if (s.EmbedColourProfile != 0)
        plainPiece(QStringLiteral("--embed-profile"));
    // One argument each, the value after "=": a folder whose name looks like
    // an option stays a folder.
    if (!s.OutputFolder.isEmpty())
        pathPiece(QStringLiteral("--output-folder="), s.OutputFolder);
    if (s.IfOutputExists == OutputSkip || s.IfOutputExists == OutputUnique)
        plainPiece(QStringLiteral("--if-exists=") + ifOutputExistsWord(s.IfOutputExists));
    // Without it the converter follows the input's depth, and so does the preview.
    if (s.OutputDepth == 8 || s.OutputDepth == 16)
        plainPiece(QStringLiteral("--depth=") + QString::number(s.OutputDepth));
    plainPiece(QStringLiteral("-a") + QString::number(s.OutputFileFormat));
    return arguments;
}
