// The program's code on the real Windows API, under Wine: the jobs against
// a recording window, over COM ports that lead to simulated instruments on
// ptys (wine_ports.sh says which port is what). The cases run in one
// process, in any order (ctest shuffles them): each opens what it needs.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "comm/testing/serial_link_testing.h"
#include "instrument/connect.h"
#include "instrument/download.h"
#include "instrument/erase.h"
#include "os/start_folder.h"
#include "os/windows/windows_helpers.h"
#include "serial/port_numbers.h"
#include "serial/serial_port.h"
#include "tests/support/recording_window.h"

using testing_support::RecordingWindow;

namespace {

const char* const kCountLabel = "Memory positions available in instrument:";

// A folder of the Linux side, as Wine names it (drive Z: is the root).
std::string FromLinux(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows)
    if (c == '/') c = '\\';
  return windows;
}

std::string PortsDir() {
  const char* dir = std::getenv("Q7_TEST_PORTS");
  return dir ? dir : "";
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string OutFile(const char* name) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "q7-windows-test";
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

// The one link to the instrument on COM7, shared by the cases: the next
// scan or another program's open finds COM7 held while it is open.
SerialLink& Link() {
  static SerialLink link;
  return link;
}

// The link, open to the instrument whichever case runs first.
SerialLink& InstrumentLink() {
  if (!Link().PortOpen()) {
    EXPECT_EQ(Link().OpenComPort("\\\\.\\COM7"), 0) << SerialLinkTesting::PortErrorText(Link());
  }
  return Link();
}

}  // namespace

TEST(ProgramCode, TheScanFindsTheInstrumentOnCom7BehindPortsThatAreMissingOrSilent) {
  ASSERT_FALSE(PortsDir().empty()) << "Q7_TEST_PORTS is not set: run through ctest";
  Link().ClosePort();  // a scan opens no port while one is open
  RecordingWindow w(Link());
  w.RunConnect();
  EXPECT_EQ(w.label3, "Instrument found.");
  EXPECT_EQ(w.label1, "25\r\n>");
  EXPECT_EQ(w.label2, kCountLabel);
  EXPECT_FALSE(w.button1);
  EXPECT_TRUE(w.button2);
  EXPECT_TRUE(w.button4);
  ASSERT_GE(w.statuses.size(), 7u);
  std::vector<std::string> first(w.statuses.begin(), w.statuses.begin() + 7);
  EXPECT_EQ(first, (std::vector<std::string>{"Testing COM1", "Testing COM2", "Testing COM3", "Testing COM4",
                                             "Testing COM5", "Testing COM6", "Testing COM7"}));
  EXPECT_EQ(w.statuses.back(), "Found Instrument on COM7");
  EXPECT_TRUE(w.timer1);
  EXPECT_TRUE(w.timer3);
  EXPECT_TRUE(w.boxes.empty());
}

// One folder, however it is written (case, a trailing backslash).
bool SameFolder(std::wstring a, std::wstring b) {
  for (std::wstring* s : {&a, &b}) {
    while (s->size() > 3 && (s->back() == L'\\' || s->back() == L'/')) s->pop_back();
    CharLowerBuffW(s->data(), static_cast<DWORD>(s->size()));
  }
  return a == b;
}

// Started in its own folder (the zip's, Program Files), the program works
// in the user's Documents; started in a folder the user can write, it stays.
TEST(ProgramCode, StartedInItsOwnFolderTheProgramWorksInTheUsersDocuments) {
  wchar_t before[MAX_PATH] = {}, exe[MAX_PATH] = {}, now[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, before);
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::filesystem::path own = std::filesystem::path(exe).parent_path();
  PWSTR documents = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &documents)));
  std::filesystem::path expected(documents);
  CoTaskMemFree(documents);

  ASSERT_TRUE(SetCurrentDirectoryW(own.c_str()));
  os::LeaveAFolderThatIsNoPlaceForFiles();
  GetCurrentDirectoryW(MAX_PATH, now);
  EXPECT_TRUE(SameFolder(now, expected.wstring())) << std::filesystem::path(now).string();

  std::filesystem::path writable = std::filesystem::temp_directory_path();
  ASSERT_TRUE(SetCurrentDirectoryW(writable.c_str()));
  os::LeaveAFolderThatIsNoPlaceForFiles();
  GetCurrentDirectoryW(MAX_PATH, now);
  EXPECT_TRUE(SameFolder(now, writable.wstring()))
      << "a folder the user can write is kept: " << std::filesystem::path(now).string() << " for " << writable.string();
  SetCurrentDirectoryW(before);
}

// --port: the chosen port alone is tried, and named; the others are not.
TEST(ProgramCode, AChosenPortIsTheOnlyOneTheScanTries) {
  Link().ClosePort();
  std::string error;
  struct Case {
    const char* port;
    const char* tried;
    bool found;
  } cases[] = {{"COM7", "Testing COM7", true}, {"com6", "Testing COM6", false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(serial::PortNumbers::Choose(c.port, &error)) << error;
    Link().ClosePort();  // a scan opens no port while one is open
    RecordingWindow w(Link());
    w.RunConnect();
    ASSERT_GE(w.statuses.size(), 2u) << c.port;
    EXPECT_EQ(w.statuses[0], c.tried) << c.port;
    EXPECT_EQ(w.statuses[1], "") << c.port << ": only the chosen port is named";
    EXPECT_EQ(w.label3, c.found ? "Instrument found." : "Instrument not found.") << c.port;
    EXPECT_EQ(w.port_in_use, c.found ? "The instrument is on COM7." : "") << c.port;
  }
  EXPECT_TRUE(serial::PortNumbers::Choose("", &error));
  Link().ClosePort();
}

TEST(ProgramCode, SaveToFileWritesEveryByteAsSent) {
  RecordingWindow w(InstrumentLink());
  std::string path = OutFile("measurements.bin");
  w.save_names = {path};
  DownloadMeasurements(InstrumentLink(), w);
  EXPECT_EQ(w.status, "Done.");
  std::string expected = Bytes(FromLinux(PortsDir() + "/stream.bin"));
  ASSERT_EQ(expected.size(), 65536u);
  std::string saved = Bytes(path);
  EXPECT_EQ(saved.size(), expected.size());
  EXPECT_TRUE(saved == expected) << "bytes lost, altered or added";
  EXPECT_TRUE(w.boxes.empty());
}

// A name that Windows maps to a device, typed in any folder, is no file:
// nothing is opened, "ML" is not sent, and the user sees the opening fail.
TEST(ProgramCode, ANameThatLeadsToADeviceIsRefusedBeforeAnythingIsSent) {
  RecordingWindow w(InstrumentLink());
  std::string folder = OutFile("");
  for (std::string name : {"com5.csv", "COM6", "nul", "NUL.txt", "aux.csv", "Con.txt", "lpt1", "prn.log"}) {
    w.save_names = {folder + name};
    DownloadMeasurements(InstrumentLink(), w);
    EXPECT_EQ(w.status, "Error opening file.") << name;
  }
  for (const char* path : {"\\\\.\\COM5", "\\\\.\\NUL"}) {
    w.save_names = {path};
    DownloadMeasurements(InstrumentLink(), w);
    EXPECT_EQ(w.status, "Error opening file.") << path;
  }
  EXPECT_TRUE(w.boxes.empty());
  Sleep(300);
  std::uint32_t waiting = 0;
  ASSERT_TRUE(InstrumentLink().WaitingCount(&waiting));
  EXPECT_EQ(waiting, 0u) << "the instrument was asked for its measurements";
  // A name that only looks like one is a file as any other.
  w.save_names = {folder + "com10.csv"};
  DownloadMeasurements(InstrumentLink(), w);
  EXPECT_EQ(w.status, "Done.");
  EXPECT_EQ(Bytes(folder + "com10.csv").size(), 65536u);
}

namespace {

std::wstring WideOf(const std::string& utf8) {
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

// A file's bytes, read by its UTF-16 name; "-" when there is no such file.
std::string BytesOfName(const std::string& utf8) {
  std::FILE* f = _wfopen(WideOf(utf8).c_str(), L"rb");
  if (f == nullptr) return "-";
  std::string bytes;
  char block[65536];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  std::fclose(f);
  return bytes;
}

void WriteName(const std::string& utf8, const std::string& bytes) {
  std::FILE* f = _wfopen(WideOf(utf8).c_str(), L"wb");
  ASSERT_NE(f, nullptr) << utf8;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

// The name chosen is the name the file gets, whatever the code page (these
// tests run with a Western one, 1252): letters it lacks are never replaced
// by look-alikes, and a look-alike file beside it is never touched.
TEST(ProgramCode, AnyFileNameSavesUnderExactlyThatName) {
  ASSERT_EQ(GetACP(), 1252u) << "the test is about a Western code page";
  RecordingWindow w(InstrumentLink());
  std::string folder = OutFile("");
  std::string expected = Bytes(FromLinux(PortsDir() + "/stream.bin"));
  WriteName(folder +
                "l\xc3\xb3"
                "dz.csv",
            "last week");  // lódz.csv, the look-alike
  CreateDirectoryW(WideOf(folder + "\xd0\x98\xd0\xb7\xd0\xbc\xd0\xb5\xd1\x80\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x8f").c_str(),
                   nullptr);
  const std::string names[] = {
      folder +
          "\xc5\x82\xc3\xb3"
          "d\xc5\xba.csv",                                                                         // łódź.csv
      folder + "\xd0\x98\xd0\xb7\xd0\xbc\xd0\xb5\xd1\x80\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x8f\\m.csv",  // a Cyrillic folder
      folder + "\xe6\xb8\xac\xe5\xae\x9a.csv",                                                     // a Japanese name
  };
  for (const std::string& name : names) {
    w.save_names = {name};
    DownloadMeasurements(InstrumentLink(), w);
    EXPECT_EQ(w.status, "Done.") << name;
    EXPECT_TRUE(BytesOfName(name) == expected) << name << ": not saved byte for byte under its name";
  }
  EXPECT_EQ(BytesOfName(folder + "l\xc3\xb3"
                                 "dz.csv"),
            "last week")
      << "the look-alike was touched";
  EXPECT_EQ(BytesOfName(folder + "lodz.csv"), "-") << "a best-fit name was made";
  EXPECT_TRUE(w.boxes.empty());
}

// On an instrument of its own (COM9): the others keep their count.
TEST(ProgramCode, ClearWithYesErasesAndShowsTheNewCount) {
  SerialLink link;
  ASSERT_EQ(link.OpenComPort("\\\\.\\COM9"), 0) << SerialLinkTesting::PortErrorText(link);
  RecordingWindow w(link);
  w.timer1 = true;
  w.yes_no_answers = {BoxAnswer::kYes};
  EraseMemory(link, w);
  EXPECT_EQ(w.label1, "0\r\n>");
  EXPECT_FALSE(w.button2);
  EXPECT_FALSE(w.button4);
  EXPECT_EQ(w.exit_status, -1);
}

TEST(ProgramCode, APulledCableMidDownloadKeepsWhatArrivedAndOffersConnect) {
  SerialLink link;
  RecordingWindow w(link);
  ASSERT_EQ(link.OpenComPort("\\\\.\\COM8"), 0) << SerialLinkTesting::PortErrorText(link);
  w.timer1 = true;
  std::string path = OutFile("partial.bin");
  w.save_names = {path};
  DownloadMeasurements(link, w);
  EXPECT_EQ(w.status, "Download interrupted.");
  EXPECT_EQ(w.label3, "Instrument not found.");
  EXPECT_TRUE(w.button1);
  EXPECT_FALSE(link.PortOpen());
  std::string expected = Bytes(FromLinux(PortsDir() + "/stream.bin")).substr(0, 30000);
  EXPECT_TRUE(Bytes(path) == expected) << "the file holds " << Bytes(path).size() << " bytes";
}

// Wine answers to its own name in ntdll; Windows has no such call.
static bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(ProgramCode, APortThatLeadsNowhereIsNotThereAndNotBusy) {
  // COM1 leads nowhere here (wine_ports.sh).
  serial::SerialPort port;
  EXPECT_EQ(port.Open("\\\\.\\COM1", serial::LineSettings{}), serial::OpenResult::kNotThere) << port.LastErrorText();
  EXPECT_FALSE(port.IsOpen());
  SerialLink link;
  EXPECT_EQ(link.OpenComPort("\\\\.\\COM1"), -1);
  EXPECT_FALSE(link.LastOpenRefusedAsBusy()) << "a missing port is not a busy one";
}

// Windows waits for input by reading: a wait on a silent line runs to its
// time, and the byte a wait takes on a talking one comes first, in order.
TEST(ProgramCode, AWaitRunsToItsTimeAndTheByteItTakesComesFirst) {
  serial::SerialPort silent;  // COM5 is a silent device
  ASSERT_EQ(silent.Open("\\\\.\\COM5", serial::LineSettings{}), serial::OpenResult::kOpened) << silent.LastErrorText();
  ULONGLONG start = GetTickCount64();
  silent.WaitForInput(60);
  silent.WaitForInput(90);  // a new length: the time-outs are set anew
  ULONGLONG waited = GetTickCount64() - start;
  EXPECT_GE(waited, 120u) << "the waits ended before their time";
  EXPECT_LT(waited, 3000u);
  std::uint32_t waiting = 9;
  ASSERT_TRUE(silent.BytesWaiting(&waiting));
  EXPECT_EQ(waiting, 0u);
  silent.Close();

  SerialLink& link = InstrumentLink();
  ASSERT_TRUE(link.PortOpen());
  link.ResetReply(ReplyReset::kEmptyText);
  link.SendCommand("I");
  link.WaitForInput(2000);
  ASSERT_TRUE(link.WaitingCount(&waiting));
  EXPECT_GT(waiting, 0u) << "the byte the wait took counts as waiting";
  for (int i = 0; i < 100 && std::strchr(link.Reply(), '>') == nullptr; ++i) {
    link.ReceivePoll();
    Sleep(10);
  }
  EXPECT_EQ(std::string(link.Reply()).rfind("Duriraz Pro Q7", 0), 0u) << link.Reply();
}

// The spin before a fast stream's reads: it runs to its time on a silent
// line, and ends as soon as a byte is waiting on a talking one.
TEST(ProgramCode, ASpinRunsToItsTimeOrEndsWhenAByteIsWaiting) {
  serial::SerialPort silent;  // COM5 is a silent device
  ASSERT_EQ(silent.Open("\\\\.\\COM5", serial::LineSettings{}), serial::OpenResult::kOpened) << silent.LastErrorText();
  auto start = std::chrono::steady_clock::now();
  silent.SpinForInput(50000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  silent.Close();

  SerialLink& link = InstrumentLink();
  ASSERT_TRUE(link.PortOpen());
  link.ResetReply(ReplyReset::kEmptyText);
  link.SendCommand("I");
  start = std::chrono::steady_clock::now();
  link.SpinForInput(20000000);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  std::uint32_t waiting = 0;
  ASSERT_TRUE(link.WaitingCount(&waiting));
  EXPECT_GT(waiting, 0u);
  for (int i = 0; i < 100 && std::strchr(link.Reply(), '>') == nullptr; ++i) {
    link.ReceivePoll();
    Sleep(10);
  }
}

// A handshake another program left on the line stays in the driver: the
// reader turns it off, as it does XON/XOFF. COM6 is a silent device.
TEST(ProgramCode, AHandshakeLeftOnByAnotherProgramIsTurnedOff) {
  auto set_handshake = [](bool on) {
    HANDLE h = CreateFileA("\\\\.\\COM6", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool done = h != INVALID_HANDLE_VALUE && GetCommState(h, &dcb);
    if (done && on) {
      dcb.fOutxCtsFlow = TRUE;
      dcb.fOutxDsrFlow = TRUE;
      done = SetCommState(h, &dcb) && GetCommState(h, &dcb);
    }
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return std::pair<bool, DCB>{done, dcb};
  };
  auto [left_on, before] = set_handshake(true);
  ASSERT_TRUE(left_on) << os::windows::SystemErrorText(GetLastError());
  if (!before.fOutxCtsFlow) GTEST_SKIP() << "this driver keeps no CTS handshake between opens";
  {
    serial::SerialPort port;
    ASSERT_EQ(port.Open("\\\\.\\COM6", serial::LineSettings{}), serial::OpenResult::kOpened) << port.LastErrorText();
  }
  auto [read, after] = set_handshake(false);
  ASSERT_TRUE(read);
  EXPECT_FALSE(after.fOutxCtsFlow) << "the CTS handshake was left on";
  EXPECT_FALSE(after.fOutxDsrFlow) << "the DSR handshake was left on";
}

TEST(ProgramCode, APortTheReaderHoldsCannotBeOpenedByAnotherProgram) {
  // Wine does not enforce share mode 0: a second open of a held port
  // succeeds there. Windows refuses it, as the reader relies on.
  if (UnderWine()) GTEST_SKIP() << "Wine does not enforce exclusive opens (share mode 0); only real Windows shows it";
  Link().ClosePort();  // the port is this case's own
  SerialLink link;
  ASSERT_EQ(link.OpenComPort("\\\\.\\COM7"), 0) << SerialLinkTesting::PortErrorText(link);
  serial::SerialPort second;
  EXPECT_EQ(second.Open("\\\\.\\COM7", serial::LineSettings{}), serial::OpenResult::kBusy);
  // The reader's own second link sees the port as busy, and a scan that
  // finds nothing else names it.
  SerialLink other;
  EXPECT_EQ(other.OpenComPort("\\\\.\\COM7"), -1);
  EXPECT_TRUE(other.LastOpenRefusedAsBusy());
}

// Properties, Details in the Explorer: the version resource as Windows reads
// it from the program's file.
TEST(ProgramCode, TheProgramCarriesItsVersionAndName) {
  const char* exe = std::getenv("Q7_TEST_EXE");
  ASSERT_NE(exe, nullptr);
  std::string path = FromLinux(exe);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << os::windows::SystemErrorText(GetLastError());
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  struct Want {
    const char* name;
    const char* value;
  } wants[] = {
      {"FileVersion", "1.0.0.0"},           {"ProductVersion", "1.0.0.0"},
      {"ProductName", "q7reader"},          {"FileDescription", "Reader for Duriraz Pro Q7 family instruments"},
      {"OriginalFilename", "q7reader.exe"}, {"LegalCopyright", "Copyright 2026 q7reader developers"},
  };
  for (const Want& want : wants) {
    char* value = nullptr;
    std::string key = std::string("\\StringFileInfo\\040904b0\\") + want.name;
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length)) << want.name;
    EXPECT_STREQ(value, want.value) << want.name;
  }
}
