#include "ui/FontWarmUp.h"

namespace Ui {

// Qt reads the platform's fonts without fontconfig here: nothing to read ahead.
void StartFontWarmUp() {}
void AwaitFontWarmUp() {}

}  // namespace Ui
