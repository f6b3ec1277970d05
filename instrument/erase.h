// "Clear instrument memory": erase after confirmation, then show the new count.
#pragma once

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

void EraseMemory(SerialLink& link, InstrumentWindow& window);
