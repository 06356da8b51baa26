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
    TwipRect Frame1;
    TwipRect Frame2;
    TwipRect Frame3;
    // Relative to Frame1.
    TwipRect ListView1;
    TwipRect cmdAdd;     // cmdAddRemove index 0
    TwipRect cmdRemove;  // cmdAddRemove index 1
    // Relative to Frame3.
    TwipRect Text1;
    TwipRect progBar;
    TwipRect lblProgress;
    TwipRect cmdStart;  // cmdStart index 0
    TwipRect cmdStop;   // cmdStart index 1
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
