// Built only by the layering test, which expects it to fail: the port is
// the link's alone, and nothing outside it reaches its handle.
#include "comm/serial_link.h"

bool PortOf(SerialLink& link) { return link.ComHandle.IsOpen(); }
