// Compiled only by the layering test, which expects the compile to fail: the
// serial driver cannot see the Modbus layer above it.
#include "modbus/Codec.h"
#include "serial/SerialPort.h"
