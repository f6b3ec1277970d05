/*
 * A poll that finds the device gone leads through DeviceLost to ShowNotFound, and a download that
 * loses it enters at DeviceLost too.
 */
#include "instrument/device_state.h"

#include "instrument/user_texts.h"

void ShowNotFound(InstrumentWindow& window, bool show_connect) {
  window.SetLabelText(WindowLabel::kInstrument, texts::kInstrumentNotFound);
  window.SetLabelText(WindowLabel::kCount, "");
  window.SetLabelText(WindowLabel::kCountCaption, "");
  window.ShowPortInUse("");
  window.ShowButton(WindowButton::kSave, false);
  window.ShowButton(WindowButton::kClear, false);
  if (show_connect) window.ShowButton(WindowButton::kConnect, true);
}

void DeviceLost(SerialLink& link, InstrumentWindow& window) {
  // Without this, Connect would skip its scan, as FindInstrument probes no ports while one is
  // open.
  link.ClosePort();
  ShowNotFound(window, true);
}

PollResult RunReceivePoll(SerialLink& link, InstrumentWindow& window) {
  PollResult result = link.ReceivePoll();
  if (result == PollResult::kDeviceGone) DeviceLost(link, window);
  // Callers still see kDeviceGone, with the port already closed.
  return result;
}
