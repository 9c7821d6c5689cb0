// Compiled by the layering test, which expects it to compile: a layer sees its
// own headers and those of the layers it links.
#include "modbus/Codec.h"
#include "serial/SerialPort.h"
