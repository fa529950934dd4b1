#pragma once

#include <functional>

class QMenuBar;
class QString;

// The program's one menu bar: File (Recent Pictures, Change Language, Quit), Edit (the standard
// editing commands on the focused text field) and Help (About). Built on first use and shared;
// About and Change Language go to the frontmost window, Quit closes every window through its
// closing sequence and then quits.
QMenuBar *MenuBar1();
// A bar of the same commands for a window that has none of its own (the About and publish
// windows), localised with the main window's keys: a modal window blocks the main window's bar.
QMenuBar *makeMenuBar1Copy();
// What choosing one of File > Recent Pictures does (the main window loads the picture).
void setRecentPictureOpener(std::function<void(const QString &)> open);
