// A serial port's arrival, as Windows tells every top-level window of it:
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL and a DEV_BROADCAST_PORT that names
// the port ("COM7"). Its sender waits for the answer (SendMessageTimeout,
// BroadcastSystemMessage), and the program's probe of the port takes a
// while: the message is answered at once, and the name reaches the program
// through a message the window posts itself.
#include <windows.h>
// clang-format off
#include <dbt.h>
// clang-format on

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "vcl/vcl.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend::win32 {
namespace {

// Where the name begins, in the ANSI form and the UTF-16 one alike.
constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_PORT_A, dbcp_name);
// "COM255": no port's name is longer.
constexpr std::size_t kLongestName = 6;

bool IsComName(const std::string& name) {
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return false;
  return std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The name a port's header carries, read no further than the header's size
// says it reaches and no longer than a port's name can be: "COM" and
// digits, ended within the header. The window's class is an ANSI one, so
// the name comes as DEV_BROADCAST_PORT_A's; the UTF-16 form is read too,
// should a sender give that. Empty for anything else.
std::string PortNameOf(LPARAM lparam) {
  const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam);
  if (header == nullptr || header->dbch_size <= kNameOffset || header->dbch_devicetype != DBT_DEVTYP_PORT) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(header) + kNameOffset;
  const std::size_t available = header->dbch_size - kNameOffset;
  const std::size_t step = available >= 2 && bytes[0] != 0 && bytes[1] == 0 ? 2 : 1;
  std::string name;
  for (std::size_t i = 0; i + step <= available; i += step) {
    const unsigned c = step == 2 ? bytes[i] | (bytes[i + 1] << 8U) : bytes[i];
    if (c == 0) return IsComName(name) ? name : std::string();
    if (name.size() == kLongestName || c > 0x7f) return {};
    name += static_cast<char>(c);
  }
  return {};  // no end within the header
}

}  // namespace

// Answered at once, TRUE for an arrival: the program is told later.
LRESULT OnDeviceChange(HWND window, FormData* form, WPARAM wparam, LPARAM lparam) {
  if (wparam != DBT_DEVICEARRIVAL) return DefWindowProcA(window, WM_DEVICECHANGE, wparam, lparam);
  if (window != MainWindow() || form == nullptr) return TRUE;
  std::string name = PortNameOf(lparam);
  auto& waiting = form->arrived_ports;
  if (name.empty() || std::find(waiting.begin(), waiting.end(), name) != waiting.end()) return TRUE;
  waiting.push_back(std::move(name));
  PostMessageA(window, kPortArrivedMessage, 0, 0);
  return TRUE;
}

// The program is told of each port that arrived, from the message loop
// that runs now (its own, a handler's pump or a box's): the program decides
// whether to act on it. Only the main form's window, the one its form
// knows as its own, speaks for the program.
void OnPortsArrived(HWND window, FormData* form) {
  if (form == nullptr) return;
  std::vector<std::string> arrived;
  arrived.swap(form->arrived_ports);
  TForm* main = Application->MainForm();
  if (window != MainWindow() || main == nullptr || H(main->NativeWindow()) != window) return;
  for (const std::string& name : arrived) {
    // A close meanwhile: the program is ending, and the window may be gone.
    if (!IsWindow(window)) return;
    CallProgram([main, &name] { main->PortArrived(name); });
  }
}

}  // namespace vcl::backend::win32
