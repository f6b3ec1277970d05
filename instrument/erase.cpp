#include "instrument/erase.h"

#include "comm/instrument_timings.h"
#include "instrument/user_texts.h"
#include "os/sleep.h"

void EraseMemory(SerialLink& link, InstrumentWindow& window) {
  BoxAnswer answer = window.ShowMessageBox(texts::kConfirmErase, texts::kNoCaption, BoxButtons::kYesNo);
  if (answer != BoxAnswer::kYes) return;
  link.ResetReply(ReplyReset::kPositionOnly);
  link.SendCommand("ME");
  // The instrument is given 400 ms; the pump between lets the poll collect
  // its answer.
  os::Sleep(timings::kReplyWait);
  window.PumpEvents();
  os::Sleep(timings::kEraseRestWait);
  window.RunConnect();
  window.AnnounceInstrumentState();
}
