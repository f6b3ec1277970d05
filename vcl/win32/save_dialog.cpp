// The save dialog: comdlg32's own.
#include <windows.h>
// clang-format off
#include <commdlg.h>
// clang-format on

#include <cwchar>
#include <string>

#include "os/windows/windows_helpers.h"
#include "vcl/backend.h"

namespace vcl::backend {
namespace {

using os::windows::Utf16;
using os::windows::Utf8;

// A file on a disk that is there already; a name that Windows maps to a
// device (\\.\COM5 for "com5.csv") is none.
bool ExistingDiskFile(const wchar_t* path) {
  if (os::windows::NamesDevice(path)) return false;
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The replace question, asked here instead of by the dialog itself, which
// would ask it of a device name too: only an existing file on a disk gets
// it, and No returns to the dialog.
UINT_PTR CALLBACK AskBeforeReplacing(HWND child, UINT message, WPARAM, LPARAM lparam) {
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const OFNOTIFYW*>(lparam);
  if (notify->hdr.code != CDN_FILEOK || !ExistingDiskFile(notify->lpOFN->lpstrFile)) return 0;
  HWND dialog = GetParent(child);
  wchar_t title[256] = {};
  GetWindowTextW(dialog, title, 256);
  std::wstring question = std::wstring(notify->lpOFN->lpstrFile) + L" already exists.\nDo you want to replace it?";
  if (MessageBoxW(dialog, question.c_str(), title, MB_YESNO | MB_ICONWARNING) == IDYES) return 0;
  SetWindowLongPtrW(child, DWLP_MSGRESULT, 1);  // keeps the dialog open
  return 1;
}

// comdlg32 brings the shell's libraries with it, of which a start needs
// none: it is loaded at the first Save.
using SaveDialogCall = BOOL(WINAPI*)(LPOPENFILENAMEW);
SaveDialogCall SaveDialog() {
  static const auto call = reinterpret_cast<SaveDialogCall>(
      reinterpret_cast<void*>(os::windows::SystemLibraryFunction(L"comdlg32.dll", "GetSaveFileNameW")));
  return call;
}

}  // namespace

std::string ChooseSaveFile(Native owner, const SaveDialogRequest& request) {
  // "text|pattern|..." as the dialog has it: pieces ended by NUL, two at the end.
  std::wstring filter = Utf16(request.filter);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.append(2, L'\0');
  std::wstring title = Utf16(request.title);
  std::wstring initial_dir = Utf16(request.initial_dir);
  wchar_t file[MAX_PATH * 4] = {};
  lstrcpynW(file, Utf16(request.file_name).c_str(), MAX_PATH * 4);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = static_cast<HWND>(owner);
  ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH * 4;
  ofn.lpstrInitialDir = initial_dir.c_str();
  ofn.lpstrTitle = title.c_str();
  // No default extension: a name typed without one is used as typed. The
  // current directory is left at the folder chosen (no OFN_NOCHANGEDIR).
  // An existing file is replaced only after the question, asked of the very
  // name that is then opened.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER | OFN_ENABLEHOOK;
  ofn.lpfnHook = AskBeforeReplacing;
  SaveDialogCall dialog = SaveDialog();
  if (dialog == nullptr || !dialog(&ofn)) return {};
  // The dialog moves the current directory only as the user browses (a
  // typed full path leaves it, under Wine at least): the next dialog is to
  // open in the folder of this choice.
  std::wstring chosen = file;
  if (ofn.nFileOffset > 0 && ofn.nFileOffset <= chosen.size())
    SetCurrentDirectoryW(chosen.substr(0, ofn.nFileOffset).c_str());
  return Utf8(chosen);
}

}  // namespace vcl::backend
