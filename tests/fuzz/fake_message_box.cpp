// A fake message box for the fuzz targets, which run without a window
// system: it answers at once and counts the boxes.
#include "vcl/message_box.h"

int fake_message_boxes = 0;

int MessageBoxA(HWND, LPCSTR, LPCSTR, UINT type) {
  ++fake_message_boxes;
  return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
}
