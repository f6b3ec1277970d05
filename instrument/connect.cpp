#include "instrument/connect.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/instrument_timings.h"
#include "instrument/device_state.h"
#include "instrument/user_texts.h"
#include "os/sleep.h"
#include "serial/port_numbers.h"

namespace {

constexpr const char* kProbe = "\r";

// Sends a command and lets the receive poll collect what came back within
// the time the instrument is allowed.
void Exchange(SerialLink& link, InstrumentWindow& window, const char* command) {
  link.SendCommand(command);
  os::Sleep(timings::kReplyWait);
  window.PumpEvents();
}

// A count reply cut short by the end of the wait ("\r\n12" of
// "\r\n1234\r\n>", a blank before digits still to come) would be shown as
// the wrong count or taken for none: while what came may still become a
// number, the rest is given a little longer, a poll at a time.
bool MayStillGrow(CountShape shape) { return shape == CountShape::kDigitsSoFar || shape == CountShape::kNothingYet; }

CountReading ReadReply(const SerialLink& link) { return ReadCount(link.Reply(), link.ReplyLength()); }

enum class CountOutcome { kNumber, kStillArriving, kNoNumber, kEnded };

// The count the reply to "MN" gives, once the rest of a reply that has begun
// is in. Digits that kept coming during the extra wait with nothing after
// them yet are a number still arriving: never shown as the count. Digits
// that were there from the first look and stayed alone are the number.
// Once the program is ending no tick runs the poll, so what has not come
// never will: the reply is not read at all.
CountOutcome AwaitTheCount(SerialLink& link, InstrumentWindow& window, std::int32_t* count) {
  CountReading reading = ReadReply(link);
  // Nothing at all within the time allowed is no reply to wait for: the text
  // is read as it stands.
  const bool begun = link.ReplyLength() > 0;
  const std::uint32_t first_look = link.ReplyLength();
  for (std::chrono::milliseconds waited{0}; begun && waited < timings::kCountRestWait;
       waited += timings::kReceivePollInterval) {
    if (!MayStillGrow(reading.shape) || !link.PortOpen() || window.EndRequested()) break;
    os::Sleep(timings::kReceivePollInterval);
    window.PumpEvents();
    reading = ReadReply(link);
  }
  if (window.EndRequested()) return CountOutcome::kEnded;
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

enum class Probe {
  kNotOpened,     // the link says why
  kNoInstrument,  // it opened, but did not answer as the instrument does
  kFound,         // the port is left open
};

Probe ProbePort(SerialLink& link, InstrumentWindow& window, const char* path) {
  if (link.OpenComPort(path) == -1) return Probe::kNotOpened;
  link.ResetReply(ReplyReset::kEmptyText);
  link.SendCommand(kProbe);
  window.EnableTimer(WindowTimer::kReceivePoll, true);
  os::Sleep(timings::kReplyWait);
  window.PumpEvents();
  // The poll closes a port whose device vanished meanwhile.
  if (!link.PortOpen()) return Probe::kNoInstrument;
  if (!window.EndRequested() && std::strstr(link.Reply(), ">") != nullptr) {
    link.ResetReply(ReplyReset::kPositionOnly);
    Exchange(link, window, "I");
    if (link.PortOpen() && std::strstr(link.Reply(), "Duriraz Pro Q7") != nullptr) return Probe::kFound;
  }
  link.ClosePort();
  return Probe::kNoInstrument;
}

// A port's text from a format that takes its name: "COMn", or the path of a
// chosen port that has no number.
std::string Named(const char* format, const serial::PortNumbers& ports, int n, const char* more = nullptr) {
  char text[512];
  std::string name = ports.NameOf(n);
  if (more == nullptr)
    std::snprintf(text, sizeof text, format, name.c_str());
  else
    std::snprintf(text, sizeof text, format, name.c_str(), more);
  return text;
}

// " (/dev/ttyUSB0)" where port n leads to a device of another name than its
// own, otherwise empty.
std::string DeviceInBrackets(const serial::PortNumbers& ports, int n) {
  std::string device = ports.DeviceOf(n);
  return device.empty() || device == ports.NameOf(n) ? std::string() : " (" + device + ")";
}

// "COM3 is in use by another program." / "COM3, COM5 are in use by other
// programs."; empty for no ports.
std::string BusyPortsNote(const serial::PortNumbers& ports, const std::vector<int>& busy) {
  if (busy.empty()) return {};
  std::string names;
  for (int port : busy) {
    if (!names.empty()) names += ", ";
    names += ports.NameOf(port);
  }
  return names + (busy.size() == 1 ? texts::kOneBusyPort : texts::kSeveralBusyPorts);
}

// "No permission to open COM3 (/dev/ttyUSB0): join the group dialout and
// log in again."; empty for no ports.
std::string NoPermissionNote(const serial::PortNumbers& ports, const std::vector<int>& denied) {
  if (denied.empty()) return {};
  std::string note = texts::kNoPermissionLead;
  for (std::size_t i = 0; i < denied.size(); ++i) {
    if (i > 0) note += ", ";
    note += ports.NameOf(denied[i]) + DeviceInBrackets(ports, denied[i]);
  }
  std::string group = ports.GroupOf(denied.front());
  if (group.empty()) return note + texts::kNoPermissionEnd;
  char remedy[160];
  std::snprintf(remedy, sizeof remedy, texts::kJoinGroupFormat, group.c_str());
  return note + remedy;
}

// The ports a scan could not open, by why.
struct RefusedPorts {
  std::vector<int> busy, denied;
  std::string failed;          // "COM3 could not be opened: Too many open files."
  bool nothing_there = false;  // the last port tried had no device behind it
  void Note(const SerialLink& link, const serial::PortNumbers& ports, Probe probe, int n) {
    nothing_there = probe == Probe::kNotOpened && link.LastOpenFoundNoDevice();
    if (probe != Probe::kNotOpened) return;
    if (link.LastOpenRefusedAsBusy()) {
      busy.push_back(n);
    } else if (link.LastOpenRefusedForPermission()) {
      denied.push_back(n);
    } else if (link.LastOpenFailed()) {
      char text[4608];  // a path and the system's words
      std::snprintf(text, sizeof text, texts::kOpenFailedFormat, ports.NameOf(n).c_str(),
                    link.OpenFailureText().c_str());
      if (!failed.empty()) failed += ' ';
      failed += text;
    }
  }
};

// Why the scan found nothing where ports were refused: each reason, with
// its ports.
std::string RefusedPortsNote(const serial::PortNumbers& ports, const RefusedPorts& refused) {
  std::string note;
  for (const std::string& part :
       {BusyPortsNote(ports, refused.busy), NoPermissionNote(ports, refused.denied), refused.failed}) {
    if (part.empty()) continue;
    if (!note.empty()) note += ' ';
    note += part;
  }
  return note;
}

// Why nothing was found: the ports refused, each with its reason; or, for
// the one port the user chose, what was there (unless the instrument was,
// and went again).
std::string NotFoundNote(const serial::PortNumbers& ports, const RefusedPorts& refused, bool found) {
  std::string note = RefusedPortsNote(ports, refused);
  if (!note.empty() || !ports.OneChosen() || found) return note;
  return Named(refused.nothing_there ? texts::kNothingOnChosenPortFormat : texts::kNoAnswerOnChosenPortFormat, ports,
               ports.Chosen());
}

void ShowFound(InstrumentWindow& window, const serial::PortNumbers& ports, int found) {
  window.SetStatusText(Named(texts::kFoundOnFormat, ports, found).c_str());
  // The status text clears itself; where the instrument is stays told.
  window.ShowPortInUse(Named(texts::kInstrumentIsOnFormat, ports, found, DeviceInBrackets(ports, found).c_str()));
}

// Whether the scan tries port n: 1 to 127, then 129 to 255, as the
// instrument's ports are numbered; a port the user chose alone, whatever its
// number (128 too).
bool Scanned(const serial::PortNumbers& ports, int n) {
  if (ports.OneChosen()) return n == ports.Chosen();
  return n % 128 != 0 && n <= serial::kMaxPortNumber;
}

}  // namespace

namespace {

enum class Probed { kFound, kNot, kEnded };

// One port as the scan tries it: its name told, then the probe.
Probed TryPort(SerialLink& link, InstrumentWindow& window, const serial::PortNumbers& ports, int n,
               RefusedPorts* refused) {
  window.SetStatusText(Named(texts::kTestingFormat, ports, n).c_str());
  window.PumpEvents();
  // The program is ending: the scan stops where it is.
  if (window.EndRequested()) return Probed::kEnded;
  Probe probe = ProbePort(link, window, ports.PathOf(n).c_str());
  if (probe == Probe::kFound) return Probed::kFound;
  refused->Note(link, ports, probe, n);
  return Probed::kNot;
}

// The end of a scan, found or not.
bool FinishScan(SerialLink& link, InstrumentWindow& window, const serial::PortNumbers& ports, int found,
                const RefusedPorts& refused, std::string* busy_note) {
  window.SetStatusText("");
  // The last pump may have found the instrument gone again.
  if (!link.PortOpen()) {
    // The instrument may be on a port another program holds, or one the
    // user may not open: say which, so that the user knows what to do.
    std::string note = NotFoundNote(ports, refused, found != 0);
    if (!note.empty()) window.SetStatusText(note.c_str());
    if (busy_note != nullptr) *busy_note = note;
    return false;
  }
  ShowFound(window, ports, found);
  link.ResetReply(ReplyReset::kEmptyText);
  window.EnableTimer(WindowTimer::kStatusClear, true);
  return true;
}

// With a port open: the count asked for and shown.
ConnectResult AskForTheCount(SerialLink& link, InstrumentWindow& window, std::int32_t* memory_positions) {
  window.SetLabelText(WindowLabel::kInstrument, texts::kInstrumentFound);
  link.ResetReply(ReplyReset::kPositionOnly);
  // The rest of an earlier reply (a long identification, a slow erase
  // answer) would be read as the count.
  link.DiscardWaitingInput();
  Exchange(link, window, "MN");
  const CountOutcome outcome = AwaitTheCount(link, window, memory_positions);
  if (outcome == CountOutcome::kEnded) return ConnectResult::kEnded;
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

ConnectResult ShowFindResult(SerialLink& link, InstrumentWindow& window, bool found, std::int32_t* memory_positions) {
  if (window.EndRequested()) return ConnectResult::kEnded;
  if (!found) {
    ShowNotFound(window, false);
    return ConnectResult::kNotFound;
  }
  return AskForTheCount(link, window, memory_positions);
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
    for (int i = 1; i <= 128 && found == 0; ++i) {
      int n = bank + i;
      // Ports the scan leaves out are not even named.
      if (!Scanned(ports, n)) continue;
      Probed probed = TryPort(link, window, ports, n, &refused);
      if (probed == Probed::kEnded) return false;
      if (probed == Probed::kFound) found = n;
    }
    window.PumpEvents();
    os::Sleep(timings::kScanBankEndWait);
    if (link.PortOpen()) break;
  }
  return FinishScan(link, window, ports, found, refused, busy_note);
}

ConnectResult ConnectInstrument(SerialLink& link, InstrumentWindow& window, std::int32_t* memory_positions,
                                std::string* busy_note) {
  bool found = FindInstrument(link, window, busy_note);
  return ShowFindResult(link, window, found, memory_positions);
}

ConnectResult ConnectArrivedPort(SerialLink& link, InstrumentWindow& window, int port, std::int32_t* memory_positions,
                                 std::string* busy_note) {
  // Connected: nothing is written to another port.
  if (link.PortOpen()) return ConnectResult::kConnected;
  if (busy_note != nullptr) busy_note->clear();
  const serial::PortNumbers ports = serial::PortNumbers::Now();
  // As the scan: the ports it leaves out, and numbers without a path, are
  // never probed.
  if (!Scanned(ports, port) || ports.PathOf(port).empty()) return ConnectResult::kNotFound;
  RefusedPorts refused;
  Probed probed = TryPort(link, window, ports, port, &refused);
  if (probed == Probed::kEnded) return ConnectResult::kEnded;
  bool found = FinishScan(link, window, ports, probed == Probed::kFound ? port : 0, refused, busy_note);
  return ShowFindResult(link, window, found, memory_positions);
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
