// The save dialog: comdlg32's own.
#include <windows.h>
// clang-format off
#include <commdlg.h>
// clang-format on

#include <string>

#include "vcl/backend.h"

namespace vcl::backend {

std::string ChooseSaveFile(Native owner, const SaveDialogRequest& request) {
  // "text|pattern|..." as the dialog has it: pieces ended by NUL, two at the end.
  std::string filter = request.filter;
  for (char& c : filter)
    if (c == '|') c = '\0';
  filter.append(2, '\0');
  char file[MAX_PATH * 4] = {};
  lstrcpynA(file, request.file_name.c_str(), sizeof file);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = static_cast<HWND>(owner);
  ofn.lpstrFilter = request.filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = request.initial_dir.c_str();
  ofn.lpstrTitle = request.title.c_str();
  // No default extension: a name typed without one is used as typed. The
  // current directory is left at the folder chosen (no OFN_NOCHANGEDIR).
  // An existing file is replaced only after the dialog's own question.
  ofn.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_OVERWRITEPROMPT | OFN_EXPLORER;
  if (!GetSaveFileNameA(&ofn)) return {};
  // The dialog moves the current directory only as the user browses (a
  // typed full path leaves it, under Wine at least): the next dialog is to
  // open in the folder of this choice.
  std::string chosen = file;
  if (ofn.nFileOffset > 0 && ofn.nFileOffset <= chosen.size())
    SetCurrentDirectoryA(chosen.substr(0, ofn.nFileOffset).c_str());
  return chosen;
}

}  // namespace vcl::backend
