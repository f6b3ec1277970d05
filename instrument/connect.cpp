#include "instrument/connect.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "instrument/device_state.h"
#include "instrument/user_texts.h"
#include "os/sleep.h"
#include "serial/port_numbers.h"

namespace {

constexpr int kReplyWaitMs = 200;
constexpr const char* kProbe = "\r";

// Sends a command and lets the receive poll collect what came back within
// the time the instrument is allowed.
void Exchange(SerialLink& link, InstrumentWindow& window, const char* command) {
  link.SendCommand(command);
  os::Sleep(kReplyWaitMs);
  window.PumpEvents();
}

// A count reply cut short by the end of the wait ("\r\n12" of
// "\r\n1234\r\n>", a blank before digits still to come) would be shown as
// the wrong count or taken for none: while what came may still become a
// number, the rest is given a little longer, a poll at a time.
constexpr int kCountRestMs = 500;
constexpr int kCountRestStepMs = 50;  // the receive poll's own interval

bool MayStillGrow(CountShape shape) { return shape == CountShape::kDigitsSoFar || shape == CountShape::kNothingYet; }

CountReading ReadReply(const SerialLink& link) { return ReadCount(link.Reply(), link.ReplyLength()); }

enum class CountOutcome { kNumber, kStillArriving, kNoNumber };

// The count the reply to "MN" gives, once the rest of a reply that has begun
// is in. Digits that kept coming during the extra wait with nothing after
// them yet are a number still arriving: never shown as the count. Digits
// that were there from the first look and stayed alone are the number.
CountOutcome AwaitTheCount(SerialLink& link, InstrumentWindow& window, std::int32_t* count) {
  CountReading reading = ReadReply(link);
  // Nothing at all within the time allowed is no reply to wait for: the text
  // is read as it stands.
  const bool begun = link.ReplyLength() > 0;
  const std::uint32_t first_look = link.ReplyLength();
  for (int waited = 0;
       begun && waited < kCountRestMs && MayStillGrow(reading.shape) && link.PortOpen() && !window.EndRequested();
       waited += kCountRestStepMs) {
    os::Sleep(kCountRestStepMs);
    window.PumpEvents();
    reading = ReadReply(link);
  }
  switch (reading.shape) {
    case CountShape::kDigitsSoFar:
      if (link.ReplyLength() != first_look) return CountOutcome::kStillArriving;
      [[fallthrough]];
    case CountShape::kNumber:
      *count = reading.value;
      return CountOutcome::kNumber;
    case CountShape::kNothingYet:
    case CountShape::kNoNumber:
      break;
  }
  return CountOutcome::kNoNumber;
}

// The count could not be read whole: nothing of it is shown, and Connect is
// offered to ask again.
void ShowCountStillArriving(InstrumentWindow& window) {
  window.SetLabelText(WindowLabel::kCount, "");
  window.SetLabelText(WindowLabel::kCountCaption, "");
  window.ShowButton(WindowButton::kSave, false);
  window.ShowButton(WindowButton::kClear, false);
  window.ShowButton(WindowButton::kConnect, true);
  window.ShowMessageBox(texts::kCountStillArriving, texts::kErrorCaption, BoxButtons::kOk);
}

// True when the port at `path` is the instrument; the port is then left open.
bool ProbePort(SerialLink& link, InstrumentWindow& window, const char* path) {
  if (link.OpenComPort(path) == -1) return false;
  link.ResetReply(ReplyReset::kEmptyText);
  link.SendCommand(kProbe);
  window.EnableTimer(WindowTimer::kReceivePoll, true);
  os::Sleep(kReplyWaitMs);
  window.PumpEvents();
  // The poll closes a port whose device vanished meanwhile.
  if (!link.PortOpen()) return false;
  if (!window.EndRequested() && std::strstr(link.Reply(), ">") != nullptr) {
    link.ResetReply(ReplyReset::kPositionOnly);
    Exchange(link, window, "I");
    if (link.PortOpen() && std::strstr(link.Reply(), "Duriraz Pro Q7") != nullptr) return true;
  }
  link.ClosePort();
  return false;
}

// "COM3 is in use by another program." / "COM3, COM5 are in use by other
// programs."; empty for no ports.
std::string BusyPortsNote(const std::vector<int>& ports) {
  if (ports.empty()) return {};
  std::string names;
  for (int port : ports) {
    if (!names.empty()) names += ", ";
    names += "COM" + std::to_string(port);
  }
  return names + (ports.size() == 1 ? texts::kOneBusyPort : texts::kSeveralBusyPorts);
}

// "No permission to open COM3 (/dev/ttyUSB0): join the group dialout and
// log in again."; empty for no ports.
std::string NoPermissionNote(const serial::PortNumbers& ports, const std::vector<int>& denied) {
  if (denied.empty()) return {};
  std::string note = texts::kNoPermissionLead;
  for (std::size_t i = 0; i < denied.size(); ++i) {
    if (i > 0) note += ", ";
    note += "COM" + std::to_string(denied[i]);
    std::string device = ports.DeviceOf(denied[i]);
    if (!device.empty()) note += " (" + device + ")";
  }
  std::string group = ports.GroupOf(denied.front());
  if (group.empty()) return note + texts::kNoPermissionEnd;
  char remedy[160];
  std::snprintf(remedy, sizeof remedy, texts::kJoinGroupFormat, group.c_str());
  return note + remedy;
}

// Why the scan found nothing where ports were refused: both reasons, each
// with its ports.
std::string RefusedPortsNote(const serial::PortNumbers& ports, const std::vector<int>& busy,
                             const std::vector<int>& denied) {
  std::string busy_note = BusyPortsNote(busy);
  std::string denied_note = NoPermissionNote(ports, denied);
  if (busy_note.empty() || denied_note.empty()) return busy_note + denied_note;
  return busy_note + " " + denied_note;
}

// The ports a scan could not open, by why.
struct RefusedPorts {
  std::vector<int> busy, denied;
  void Note(const SerialLink& link, int n) {
    if (link.LastOpenRefusedAsBusy())
      busy.push_back(n);
    else if (link.LastOpenRefusedForPermission())
      denied.push_back(n);
  }
};

void ShowFound(InstrumentWindow& window, const serial::PortNumbers& ports, int found) {
  char text[64];
  std::snprintf(text, sizeof text, texts::kFoundOnPortFormat, found);
  window.SetStatusText(text);
  // The status text clears itself; where the instrument is stays told.
  std::string device = ports.DeviceOf(found);
  char where[512];
  std::snprintf(where, sizeof where, texts::kPortInUseFormat, found,
                device.empty() ? "" : (" (" + device + ")").c_str());
  window.ShowPortInUse(where);
}

}  // namespace

bool FindInstrument(SerialLink& link, InstrumentWindow& window, std::string* busy_note) {
  if (busy_note != nullptr) busy_note->clear();
  if (link.PortOpen()) return true;
  int found = 0;
  RefusedPorts refused;
  // The machine's ports as they are now, looked at once for the whole scan.
  const serial::PortNumbers ports = serial::PortNumbers::Now();
  for (int bank : {0, 128}) {
    for (int i = 1; i <= 127 && found == 0; ++i) {
      int n = bank + i;
      // A port the user chose is the only one: the others are not even named.
      if (ports.OneChosen() && ports.PathOf(n).empty()) continue;
      char text[64];
      std::snprintf(text, sizeof text, texts::kTestingPortFormat, n);
      window.SetStatusText(text);
      window.PumpEvents();
      // The program is ending: the scan stops where it is.
      if (window.EndRequested()) return false;
      if (ProbePort(link, window, ports.PathOf(n).c_str()))
        found = n;
      else
        refused.Note(link, n);
    }
    window.PumpEvents();
    os::Sleep(kReplyWaitMs);
    if (link.PortOpen()) break;
  }
  window.SetStatusText("");
  // The last pump may have found the instrument gone again.
  if (!link.PortOpen()) {
    // The instrument may be on a port another program holds, or one the
    // user may not open: say which, so that the user knows what to do.
    std::string note = RefusedPortsNote(ports, refused.busy, refused.denied);
    if (!note.empty()) window.SetStatusText(note.c_str());
    if (busy_note != nullptr) *busy_note = note;
    return false;
  }
  ShowFound(window, ports, found);
  link.ResetReply(ReplyReset::kEmptyText);
  window.EnableTimer(WindowTimer::kStatusClear, true);
  return true;
}

ConnectResult ConnectInstrument(SerialLink& link, InstrumentWindow& window, std::int32_t* memory_positions,
                                std::string* busy_note) {
  bool found = FindInstrument(link, window, busy_note);
  if (window.EndRequested()) return ConnectResult::kEnded;
  if (!found) {
    ShowNotFound(window, false);
    return ConnectResult::kNotFound;
  }
  window.SetLabelText(WindowLabel::kInstrument, texts::kInstrumentFound);
  link.ResetReply(ReplyReset::kPositionOnly);
  // The rest of an earlier reply (a long identification, a slow erase
  // answer) would be read as the count.
  link.DiscardWaitingInput();
  Exchange(link, window, "MN");
  const CountOutcome outcome = AwaitTheCount(link, window, memory_positions);
  // A device that vanished has no count to give; the poll has already shown
  // the not-found state, and Connect can be tried again.
  if (!link.PortOpen()) return ConnectResult::kLost;
  if (outcome != CountOutcome::kNumber) {
    // Gone after the poll looked: still no reason to blame the firmware.
    if (link.DeviceGone()) {
      DeviceLost(link, window);
      return ConnectResult::kLost;
    }
    if (outcome == CountOutcome::kStillArriving) {
      ShowCountStillArriving(window);
      return ConnectResult::kCountStillArriving;
    }
    window.ShowMessageBox(texts::kUpgradeFirmware, texts::kErrorCaption, BoxButtons::kOk);
    return ConnectResult::kNoCount;
  }
  window.SetLabelText(WindowLabel::kCount, link.Reply());
  window.SetLabelText(WindowLabel::kCountCaption, texts::kCountCaption);
  window.ShowButton(WindowButton::kConnect, false);
  bool any = *memory_positions != 0;
  window.ShowButton(WindowButton::kSave, any);
  window.ShowButton(WindowButton::kClear, any);
  return ConnectResult::kConnected;
}

CountReading ReadCount(const char* text, std::size_t length) {
  // Bytes after a zero byte are not part of the text, so nothing can join it.
  const bool text_ended = std::memchr(text, 0, length) != nullptr;
  CountReading reading;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') {
    reading.shape = *p == '\0' && !text_ended ? CountShape::kNothingYet : CountShape::kNoNumber;
    return reading;
  }
  // Accumulated as a negative number, which reaches INT32_MIN exactly.
  constexpr std::int64_t kMin = -2147483648LL;
  std::int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 - (*p - '0');
    if (value < kMin) value = kMin - 1;  // stays out of range, never overflows
  }
  if (negative)
    reading.value = value < kMin ? static_cast<std::int32_t>(kMin) : static_cast<std::int32_t>(value);
  else
    reading.value = value < -2147483647LL ? 2147483647 : static_cast<std::int32_t>(-value);
  reading.shape = *p == '\0' && !text_ended ? CountShape::kDigitsSoFar : CountShape::kNumber;
  return reading;
}

bool ParseMemoryCount(const char* text, std::int32_t* count) {
  CountReading reading = ReadCount(text, std::strlen(text));
  if (reading.shape != CountShape::kNumber && reading.shape != CountShape::kDigitsSoFar) return false;
  *count = reading.value;
  return true;
}
