#include "outside/screen.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Once in a full run the server refused a connection for a moment: a few
// more tries before the figure is given up.
Display* OpenDisplay() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return nullptr;
}

}  // namespace

XScreen::XScreen() : display_(OpenDisplay()) {
  // A window that goes while it is looked at is an error of the server's:
  // the look just finds nothing.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (display_ == nullptr) return;
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

XScreen::~XScreen() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool XScreen::WaitForFirstPaint(const char* title, Clock::time_point deadline, Shown* shown) {
  if (display_ == nullptr) return false;
  std::vector<std::pair<Window, Clock::time_point>> mapped;
  Window found = 0;
  while (Clock::now() < deadline) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify) mapped.emplace_back(event.xmap.window, Clock::now());
    }
    if (found == 0) {
      for (const auto& [window, at] : mapped)
        if (TitleOf(window).find(title) != std::string::npos) {
          found = window;
          shown->mapped = at;
        }
    }
    if (found != 0 && Painted(found)) {
      shown->painted = Clock::now();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(found != 0 ? 200 : 500));
  }
  return false;
}

Window XScreen::FindWindow(const char* title, std::chrono::milliseconds limit, pid_t pid) {
  if (display_ == nullptr) return 0;
  Clock::time_point deadline = Clock::now() + limit;
  do {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
      // The top of the stacking order first: the newest of two alike.
      for (unsigned i = count; i-- > 0 && found == 0;) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
            TitleOf(children[i]).find(title) != std::string::npos && OfProcess(children[i], pid))
          found = children[i];
      }
      if (children != nullptr) XFree(children);
    }
    if (found != 0) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < deadline);
  return 0;
}

std::vector<unsigned long> XScreen::Patch(Window window, int x, int y, int width, int height) {
  std::vector<unsigned long> pixels;
  XWindowAttributes attributes;
  if (display_ == nullptr) return pixels;
  if (XGetWindowAttributes(display_, window, &attributes) == 0 || attributes.map_state != IsViewable) return pixels;
  if (x < 0) x += attributes.width;
  if (y < 0) y += attributes.height;
  if (x < 0 || y < 0 || x + width > attributes.width || y + height > attributes.height) return pixels;
  XImage* image = XGetImage(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) pixels.push_back(XGetPixel(image, column, row));
  XDestroyImage(image);
  return pixels;
}

std::string XScreen::TitleOf(Window window) {
  for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
    Atom name = XInternAtom(display_, property, False), type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, name, 0, 256, False, AnyPropertyType, &type, &format, &items, &left,
                           &data) == Success &&
        data != nullptr) {
      std::string title(reinterpret_cast<char*>(data), items);
      XFree(data);
      if (!title.empty()) return title;
    }
  }
  return {};
}

bool XScreen::OfProcess(Window window, pid_t pid) {
  if (pid <= 0) return true;
  Atom name = XInternAtom(display_, "_NET_WM_PID", False), type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, name, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data) !=
          Success ||
      data == nullptr)
    return true;  // a toolkit that does not say
  bool same = items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
  XFree(data);
  return same;
}

// A patch in the middle of the window: every toolkit paints its background
// there first.
bool XScreen::Painted(Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  std::vector<unsigned long> pixels = Patch(window, attributes.width / 2 - 8, attributes.height / 2 - 8, 16, 16);
  return std::any_of(pixels.begin(), pixels.end(), [](unsigned long pixel) { return (pixel & 0xffffff) != 0; });
}

PatchRecorder::PatchRecorder(Window window, int x, int y, int width, int height)
    : thread_([this, window, x, y, width, height] { Record(window, x, y, width, height); }) {}

PatchRecorder::~PatchRecorder() {
  stop_ = true;
  thread_.join();
}

Clock::time_point PatchRecorder::FirstChangeAfter(Clock::time_point after) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Clock::time_point change : changes_)
    if (change >= after) return change;
  return {};
}

void PatchRecorder::Record(Window window, int x, int y, int width, int height) {
  XScreen screen;
  if (!screen.ok()) return;
  std::vector<unsigned long> last = screen.Patch(window, x, y, width, height);
  while (!stop_) {
    std::vector<unsigned long> now = screen.Patch(window, x, y, width, height);
    Clock::time_point at = Clock::now();
    if (!now.empty() && now != last) {
      std::lock_guard<std::mutex> lock(mutex_);
      changes_.push_back(at);
      last = std::move(now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace bench
