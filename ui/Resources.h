// The resources built into the window's library: the window icon, the
// window's English translation and Qt's own Chinese translation.
#pragma once

namespace Ui {

// The window icon, 256 x 256 pixels.
inline constexpr const char* kIconResource = ":/rs485-debugger.png";
// Qt's own texts in Chinese (standard buttons such as 确定), as Qt ships them.
inline constexpr const char* kQtTranslationResource = ":/i18n/qtbase_zh_CN.qm";
// The window's texts in English (its sources are Chinese), from ui/i18n.
inline constexpr const char* kWindowTranslationResource = ":/i18n/rs485-debugger_en.qm";

// Registers the library's resources. A static library's resources are object
// code that nothing refers to, so the linker leaves them out of the program
// unless this is called. Safe to call more than once.
void InitResources();

// Installs Qt's own Chinese translation on the application, from the resources
// on every platform. False when it could not be loaded. Safe to call more than
// once.
bool LoadQtTranslation();

// Removes Qt's own Chinese translation again: Qt's texts are then its English
// source texts. Safe to call when it is not installed.
void UnloadQtTranslation();

}  // namespace Ui
