// What the window shows about the device, and the one place that handles a
// device that has gone away, wherever that is noticed.
#pragma once

#include "comm/serial_link.h"
#include "instrument/instrument_window.h"

// The window as it is when no instrument is connected. The Connect button
// keeps its visibility unless show_connect asks for it to be shown.
void ShowNotFound(InstrumentWindow& window, bool show_connect);

// The device has gone (cable pulled, adapter removed): the port is closed
// and the window offers Connect again.
void DeviceLost(SerialLink& link, InstrumentWindow& window);

// One tick of the receive poll, with a vanished device handled.
PollResult RunReceivePoll(SerialLink& link, InstrumentWindow& window);
