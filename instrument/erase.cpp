#include "instrument/erase.h"

#include "vcl/message_box.h"

void EraseMemory(SerialLink& link, InstrumentWindow& window) {
  int answer = window.ShowMessageBox(
      "This will delete all saved measurements in your instrument.\r\nDo you want to continue ?", "", MB_YESNO);
  if (answer != IDYES) return;
  link.ComBufPointer = 0;
  link.SendCommand("ME");
  // The instrument is given 400 ms; the pump between lets the poll collect
  // its answer.
  Sleep(200);
  window.PumpEvents();
  Sleep(200);
  window.RunConnect();
}
