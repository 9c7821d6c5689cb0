// Compiled only by the layering test, which expects the compile to fail: the
// commissioning layer cannot see the window above it.
#include "commission/Search.h"
#include "ui/frmUser.h"
