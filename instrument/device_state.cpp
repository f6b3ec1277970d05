#include "instrument/device_state.h"

void ShowNotFound(InstrumentWindow& window, bool show_connect) {
  window.SetLabelText(WindowLabel::kLabel3, "Instrument not found.");
  window.SetLabelText(WindowLabel::kLabel1, "");
  window.SetLabelText(WindowLabel::kLabel2, "");
  window.ShowButton(WindowButton::kButton2, false);
  window.ShowButton(WindowButton::kButton4, false);
  if (show_connect) window.ShowButton(WindowButton::kButton1, true);
}

void DeviceLost(SerialLink& link, InstrumentWindow& window) {
  link.ClosePort();
  ShowNotFound(window, true);
}

PollResult RunReceivePoll(SerialLink& link, InstrumentWindow& window) {
  PollResult result = link.ReceivePoll();
  if (result == PollResult::kDeviceGone) DeviceLost(link, window);
  return result;
}
