#include "ui/Resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE names a function of the global namespace.
static void InitUiResources() { Q_INIT_RESOURCE(resources); }

namespace Ui {

void InitResources() {
    static const bool initialised = (InitUiResources(), true);
    (void)initialised;
}

}  // namespace Ui
