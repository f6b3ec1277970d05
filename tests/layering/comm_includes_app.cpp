// Built only by the layering test, which expects it to fail: the serial
// link's layer must not see the application's headers above it.
#include "app/Unit1.h"
#include "comm/serial_link.h"
