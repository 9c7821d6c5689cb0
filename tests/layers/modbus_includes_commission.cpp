// Compiled only by the layering test, which expects the compile to fail: the
// Modbus layer cannot see the commissioning layer above it.
#include "commission/Search.h"
#include "modbus/Codec.h"
