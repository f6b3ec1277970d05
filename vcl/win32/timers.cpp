// Timers: SetTimer's on the form's window, their data the form's, so that
// they stop and go with it.
#include <windows.h>

#include <functional>
#include <memory>

#include "vcl/backend.h"
#include "vcl/win32/form_data.h"
#include "vcl/win32/win32_backend.h"

namespace vcl::backend {
namespace win32 {

// A tick never nests inside itself (a message box's loop dispatches timers
// too), as the Qt backend has it.
void OnTimer(FormData* form, WPARAM id) {
  auto it = form->timers.find(id);
  if (it == form->timers.end() || !it->second->running || it->second->in_tick) return;
  TimerData* timer = it->second.get();
  CallProgram([timer] {
    timer->in_tick = true;
    timer->tick();
    timer->in_tick = false;
  });
}

}  // namespace win32

namespace {

using win32::TimerData;

void StartTimer(TimerData* timer) {
  if (SetTimer(timer->window, timer->id, timer->interval, nullptr) == 0) {
    timer->running = false;
    win32::Fail("A timer could not be started");
  }
}

}  // namespace

Native CreateTimer(Native window, std::function<void()> tick) {
  win32::FormData* form = win32::Form(win32::H(window));
  if (form == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    win32::Fail("A timer could not be created");
  }
  static UINT_PTR next_id = 1;
  auto timer = std::make_unique<TimerData>();
  timer->window = win32::H(window);
  timer->id = next_id++;
  timer->tick = std::move(tick);
  TimerData* native = timer.get();
  form->timers[native->id] = std::move(timer);
  return native;
}

bool TimerRunning(Native timer) { return static_cast<TimerData*>(timer)->running; }

void SetTimerRunning(Native native, bool running) {
  auto* timer = static_cast<TimerData*>(native);
  // SetTimer on a running timer would restart its period.
  if (running == timer->running) return;
  timer->running = running;
  if (running)
    StartTimer(timer);
  else
    KillTimer(timer->window, timer->id);
}

int TimerInterval(Native timer) { return static_cast<int>(static_cast<TimerData*>(timer)->interval); }

void SetTimerInterval(Native native, int milliseconds) {
  auto* timer = static_cast<TimerData*>(native);
  timer->interval = static_cast<UINT>(milliseconds);
  if (timer->running) StartTimer(timer);
}

}  // namespace vcl::backend
