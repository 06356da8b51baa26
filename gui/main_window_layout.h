// SPDX-License-Identifier: Apache-2.0
// Geometry of the main window's frames and of the controls in the file and
// processing frames, in twips (1/1440 inch), as repositionElements fits them
// to the client area.
#pragma once

struct TwipRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

struct MainWindowGeometry {
    // Client-area coordinates.
    TwipRect fileFrame;
    TwipRect sliderFrame;
    TwipRect processFrame;
    // Relative to fileFrame.
    TwipRect imageList;
    TwipRect addButton;
    TwipRect removeButton;
    // Relative to processFrame.
    TwipRect outputBox;
    TwipRect progressBar;
    TwipRect progressLabel;
    TwipRect startButton;
    TwipRect stopButton;
    double listColumnWidth = 0;

    // The places and sizes the window is designed with.
    static MainWindowGeometry design();
};

// Refits geometry to a client area of clientWidth x clientHeight twips, with
// margin `spacing` and frame inner top `innerTop`. The steps run in a fixed
// order; a step that would give a negative width or height ends the pass
// there, so the later steps keep their previous values. Returns the number
// of steps done: 34 when the pass completed, k - 1 when step k failed.
int fitMainWindowGeometry(MainWindowGeometry& geometry, double clientWidth, double clientHeight, double spacing,
                     double innerTop);

// With the preview shown, the three frames keep to the left of the client
// area, at their design width where there is room, and the preview frame
// takes the rest: framesWidth is the client width the frames are fitted to.
struct PreviewPlace {
    double framesWidth = 0;
    TwipRect previewFrame;  // client-area coordinates
};
constexpr double kFramesDesignWidth = 9465;
constexpr double kPreviewMinimumWidth = 3000;
// The room the preview gets when the window opens at its default size.
constexpr double kPreviewDefaultWidth = 9000;
PreviewPlace placePreview(double clientWidth, double clientHeight, double minimumFramesWidth, double spacing);
