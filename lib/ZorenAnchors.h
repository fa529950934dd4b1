#pragma once

class QWidget;
class QSize;

// Anchoring for layouts with absolute geometry. A control whose dynamic property "anchors" holds
// any of "left", "top", "right", "bottom" (comma separated) keeps the distance of those sides to
// the matching edges of the window when the window's content (`root`) is resized: anchored left
// and right (or top and bottom) it stretches, anchored right (or bottom) only it moves. Controls
// without the property keep their geometry.
//
// Every control follows the root's change of size, also inside group boxes and on tab pages,
// so the parents of anchored controls must be anchored the same way (as they are in the layouts).
// Call once after the layout has been built; `design` is the root's size in the layout, from which
// the distances are measured (Qt gives the root its real size only later).
void applyAnchors(QWidget *root, QSize design);
