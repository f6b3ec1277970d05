// The save dialog: comdlg32's own.
#include <windows.h>
// clang-format off
#include <commdlg.h>
// clang-format on

#include <string>

#include "vcl/backend.h"

namespace vcl::backend {
namespace {

// The program keeps a file name as UTF-8; Windows speaks UTF-16. Whatever
// the system's code page, no name passes through it (a best-fit look-alike
// is never made of a letter it lacks).
std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(n), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n, nullptr, nullptr);
  return text;
}

}  // namespace

std::string ChooseSaveFile(Native owner, const SaveDialogRequest& request) {
  // "text|pattern|..." as the dialog has it: pieces ended by NUL, two at the end.
  std::wstring filter = Wide(request.filter);
  for (wchar_t& c : filter)
    if (c == L'|') c = L'\0';
  filter.append(2, L'\0');
  std::wstring title = Wide(request.title);
  std::wstring initial_dir = Wide(request.initial_dir);
  wchar_t file[MAX_PATH * 4] = {};
  lstrcpynW(file, Wide(request.file_name).c_str(), MAX_PATH * 4);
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
  // An existing file is replaced only after the dialog's own question,
  // asked of the very name that is then opened.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  if (!GetSaveFileNameW(&ofn)) return {};
  // The dialog moves the current directory only as the user browses (a
  // typed full path leaves it, under Wine at least): the next dialog is to
  // open in the folder of this choice.
  std::wstring chosen = file;
  if (ofn.nFileOffset > 0 && ofn.nFileOffset <= chosen.size())
    SetCurrentDirectoryW(chosen.substr(0, ofn.nFileOffset).c_str());
  return Utf8(chosen);
}

}  // namespace vcl::backend
