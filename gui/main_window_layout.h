// SPDX-License-Identifier: Apache-2.0
// Spacing of the main window, taken from the window's own font so that the
// three steps keep the proportions they were designed with (a margin of half
// a text line, a double margin between the two upper frames) at any font.
#pragma once

class QGroupBox;
class QWidget;

struct MainWindowSpacing {
    int margin = 0;  // around the frames and inside them
    int gap = 0;     // between the file and the slider frame
    // The preview's room beside the steps when nothing else is known: about
    // as wide as the steps themselves, as the window opened before.
    int previewWidth = 0;
    // The preview's least room: a picture smaller than this is no help.
    int previewMinimumWidth = 0;
};

MainWindowSpacing mainWindowSpacing(const QWidget& window);

// Share of the height the processing frame takes below the two upper frames:
// a third, so that the output box shows a fair part of the converter's text.
constexpr int kUpperFramesStretch = 2;
constexpr int kProcessFrameStretch = 1;

// The frames' look: a thin line with the caption set into its top, in red
// for the three steps as the window was designed, in the text's colour for
// the preview.
void setFrameLook(QGroupBox& frame, bool stepFrame);
