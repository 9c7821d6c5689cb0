// The system's font configuration read ahead, on a thread of its own, while Qt
// sets itself up: the window's first text otherwise waits for all of it (a
// good part of the start-up), and a minimal window does not overlap it so.
#pragma once

namespace Ui {

// Starts reading it where the platform's fonts come through fontconfig (a
// no-op elsewhere, FontWarmUpNone.cpp). Call before the QApplication is made.
void StartFontWarmUp();

// Returns once it has been read (at once if it was never started): before the
// first text is measured, so that Qt does not read it a second time alongside.
void AwaitFontWarmUp();

}  // namespace Ui
