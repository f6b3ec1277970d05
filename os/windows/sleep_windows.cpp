#include <windows.h>

#include "os/sleep.h"
#include "os/windows/windows_helpers.h"

namespace os {
namespace {

// winmm (and the sound libraries it brings) is loaded when a download first
// sets the timer period, not at every start.
using TimerPeriodCall = UINT(WINAPI*)(UINT);
TimerPeriodCall TimerPeriod(const char* name) {
  return reinterpret_cast<TimerPeriodCall>(reinterpret_cast<void*>(windows::SystemLibraryFunction(L"winmm.dll", name)));
}

}  // namespace

std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }

void Sleep(std::uint32_t ms) { ::Sleep(ms); }

// Without winmm the sleeps keep the default period: longer, never shorter.
PreciseSleeps::PreciseSleeps() {
  static const TimerPeriodCall begin = TimerPeriod("timeBeginPeriod");
  if (begin != nullptr) begin(1);
}

PreciseSleeps::~PreciseSleeps() {
  static const TimerPeriodCall end = TimerPeriod("timeEndPeriod");
  if (end != nullptr) end(1);
}

}  // namespace os
