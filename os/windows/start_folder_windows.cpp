#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "os/start_folder.h"

namespace os {
namespace {

std::wstring Current() {
  wchar_t here[MAX_PATH * 2] = {};
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, here);
  std::wstring folder(here, n);
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

std::wstring ProgramFolder() {
  wchar_t exe[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2);
  std::wstring path(exe, n);
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Windows keeps a folder's write access in its ACL, which only a try shows.
bool Writable(const std::wstring& folder) {
  wchar_t probe[MAX_PATH + 16] = {};
  if (folder.size() > MAX_PATH - 14 || GetTempFileNameW(folder.c_str(), L"q7r", 0, probe) == 0) return false;
  DeleteFileW(probe);
  return true;
}

std::wstring Documents() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path))) folder = path;
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

void LeaveAFolderThatIsNoPlaceForFiles() {
  const std::wstring here = Current();
  const bool own = CompareStringOrdinal(here.c_str(), -1, ProgramFolder().c_str(), -1, TRUE) == CSTR_EQUAL;
  if (!own && Writable(here)) return;
  // Where it cannot move, it stays: the dialog still lets the user choose.
  const std::wstring documents = Documents();
  if (!documents.empty()) SetCurrentDirectoryW(documents.c_str());
}

}  // namespace os
