// The resources built into the window's library: the window icon.
#pragma once

namespace Ui {

// The window icon, 256 x 256 pixels.
inline constexpr const char* kIconResource = ":/rs485-debugger.png";

// Registers the library's resources. A static library's resources are object
// code that nothing refers to, so the linker leaves them out of the program
// unless this is called. Safe to call more than once.
void InitResources();

}  // namespace Ui
