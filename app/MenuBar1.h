#pragma once

class QMenuBar;

// The program's one menu bar: File (Change Language, Quit), Edit (the standard editing commands
// on the focused text field) and Help (About). Built on first use and shared; About and Change
// Language go to the frontmost window, Quit closes every window through its closing sequence and
// then quits.
QMenuBar *MenuBar1();
