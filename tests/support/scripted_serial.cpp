// Replaces the serial calls of the win32 layer in the programs that link it.
#include "tests/support/scripted_serial.h"

#include <cstring>

namespace scripted {

Script& Current() {
  static Script script;
  return script;
}

char ByteAt(unsigned long long i) { return static_cast<char>((i * 13 + i / 251) & 0xFF); }

}  // namespace scripted

namespace {
HANDLE const kHandle = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(4242));
}

HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
  return std::strcmp(name, scripted::kName) == 0 ? kHandle : INVALID_HANDLE_VALUE;
}

BOOL GetCommState(HANDLE h, DCB* dcb) {
  std::memset(dcb, 0, sizeof *dcb);
  return h == kHandle;
}

BOOL SetCommState(HANDLE h, DCB*) { return h == kHandle; }

BOOL ClearCommError(HANDLE h, DWORD* errors, COMSTAT* status) {
  if (h != kHandle) return FALSE;
  auto& waiting = scripted::Current().waiting;
  if (errors) *errors = 0;
  if (status) {
    std::memset(status, 0, sizeof *status);
    status->cbInQue = waiting.empty() ? 0 : waiting.front();
  }
  if (!waiting.empty()) waiting.pop_front();
  return TRUE;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD got, void*) {
  if (h != kHandle) return FALSE;
  scripted::Script& script = scripted::Current();
  script.reads.push_back(count);
  script.read_times.push_back(std::chrono::steady_clock::now());
  char* out = static_cast<char*>(buffer);
  for (DWORD i = 0; i < count; ++i) out[i] = scripted::ByteAt(script.produced++);
  *got = count;
  return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID, DWORD count, LPDWORD written, void*) {
  if (written) *written = count;
  return h == kHandle;
}

BOOL PurgeComm(HANDLE h, DWORD) { return h == kHandle; }

BOOL CloseHandle(HANDLE h) {
  if (h == kHandle && scripted::Current().waits_kept) ++scripted::Current().closed_with_waits_kept;
  return h == kHandle;
}

DWORD GetLastError() { return ERROR_GEN_FAILURE; }

BOOL WaitCommInput(HANDLE h, DWORD, char* first, DWORD* taken) {
  if (taken != nullptr) *taken = 0;
  if (h == kHandle && first != nullptr && taken != nullptr) scripted::Current().waits_kept = true;
  auto& takes = scripted::Current().wait_takes;
  bool take = !takes.empty() && takes.front();
  if (!takes.empty()) takes.pop_front();
  if (h != kHandle || !take || first == nullptr || taken == nullptr) return FALSE;
  *first = scripted::ByteAt(scripted::Current().produced++);
  *taken = 1;
  return TRUE;
}

void EndCommInputWaits(HANDLE h) {
  if (h == kHandle) scripted::Current().waits_kept = false;
}

const char* Win32LastErrorText() { return "scripted"; }
