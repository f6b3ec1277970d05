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

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/serial_link.h"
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

// Wine answers to its own name in ntdll; Windows has no such call.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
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

// --port: the chosen port alone is tried, whatever its number (128, which
// the scan leaves out, too), and named; the others are not. When the
// instrument is not there, the status line says what was.
TEST(ProgramCode, AChosenPortIsTheOnlyOneTheScanTries) {
  Link().ClosePort();
  std::string error;
  struct Case {
    const char* port;
    std::vector<std::string> statuses;  // every status text, in order
    bool found;
  } cases[] = {
      {"COM7", {"Testing COM7", "", "Found Instrument on COM7"}, true},
      {"com6", {"Testing COM6", "", "No instrument answered on COM6."}, false},
      {"COM1", {"Testing COM1", "", "Nothing is connected to COM1."}, false},
      {"COM128", {"Testing COM128", "", "Nothing is connected to COM128."}, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(serial::PortNumbers::Choose(c.port, &error)) << error;
    Link().ClosePort();  // a scan opens no port while one is open
    RecordingWindow w(Link());
    w.RunConnect();
    EXPECT_EQ(w.statuses, c.statuses) << c.port;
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
  for (const char* path : {"\\\\.\\COM5", "\\\\.\\NUL", "\\\\?\\NUL"}) {
    w.save_names = {path};
    DownloadMeasurements(InstrumentLink(), w);
    EXPECT_EQ(w.status, "Error opening file.") << path;
  }
  // \\?\ hands the name to the system as it stands: the port itself.
  for (const wchar_t* path : {L"\\\\?\\COM5", L"//?/COM5", L"\\\\?\\NUL", L"\\\\?\\GLOBALROOT\\Device\\Serial0"})
    EXPECT_TRUE(os::windows::NamesDevice(path)) << "taken for a file";
  EXPECT_FALSE(os::windows::NamesDevice(L"\\\\?\\Z:\\tmp\\con")) << "a file on a drive";
  EXPECT_TRUE(w.boxes.empty());
  Sleep(300);
  char one = 0;
  serial::Arrival arrival = InstrumentLink().ReadArrived(&one, 1, 0);
  ASSERT_FALSE(arrival.device_gone);
  EXPECT_EQ(arrival.count, 0u) << "the instrument was asked for its measurements";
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

// A Linux program, run from the Windows side as Wine runs one: with its
// Linux name and arguments. It ends on its own; what it did shows in the
// files.
bool RunLinuxProgram(std::string command_line) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// What another program does to the download's file.
struct FileChange {
  const char* name;
  bool linux_program;  // or a Windows one
  bool removes;        // or moves
};

// The download's file and where it is moved to, by their Windows and their
// Linux names: the ports' folder, on drive Z:, where both find them.
struct ChangedFile {
  std::string linux_path = PortsDir() + "/changed.bin", linux_moved = PortsDir() + "/moved.bin";
  std::string path = FromLinux(linux_path), moved = FromLinux(linux_moved);
};

// False when the change was refused.
bool StartChange(const FileChange& change, const ChangedFile& file) {
  if (!change.linux_program) {
    return change.removes ? DeleteFileA(file.path.c_str()) != 0 : MoveFileA(file.path.c_str(), file.moved.c_str()) != 0;
  }
  std::string command = change.removes ? "/bin/rm " : "/bin/mv ";
  command += file.linux_path;
  if (!change.removes) command += " " + file.linux_moved;
  return RunLinuxProgram(command);
}

// Once the open has made the file: the change, while the bytes come (the
// download ends a second after the last), and the wait until it shows.
// True when it was made.
bool ChangeDuringTheDownload(const FileChange& change, const ChangedFile& file) {
  for (int i = 0; i < 4000 && !Exists(file.path); ++i) Sleep(1);
  if (!StartChange(change, file)) return false;
  for (int i = 0; i < 4000; ++i) {
    if (!Exists(file.path) && (change.removes || Exists(file.moved))) return true;
    Sleep(1);
  }
  return false;
}

// Another program removes or moves the file while the download writes it.
// Windows refuses both (the file is open without FILE_SHARE_DELETE), and so
// does Wine for a Windows program; a Linux program beside Wine is not
// refused. Either way the download says what became of the bytes: "Done."
// while the file has a name, wherever it is now, and never over a file
// with none.
TEST(ProgramCode, AFileRemovedOrMovedDuringTheDownloadIsNeverDoneWithoutAName) {
  const FileChange changes[] = {
      {"removed by a Windows program", false, true},
      {"moved by a Windows program", false, false},
      {"removed by a Linux program", true, true},
      {"moved by a Linux program", true, false},
  };
  const ChangedFile file;
  const std::string expected = Bytes(FromLinux(PortsDir() + "/stream.bin"));
  for (const FileChange& change : changes) {
    if (change.linux_program && !UnderWine()) {
      std::printf("%s: skipped, only Wine runs a Linux program beside the reader\n", change.name);
      continue;
    }
    RecordingWindow w(InstrumentLink());
    DeleteFileA(file.path.c_str());
    DeleteFileA(file.moved.c_str());
    w.save_names = {file.path};
    bool changed = false;
    std::thread other_program([&] { changed = ChangeDuringTheDownload(change, file); });
    DownloadMeasurements(InstrumentLink(), w);
    other_program.join();
    std::printf("%s: the change was %s\n", change.name, changed ? "made" : "refused");
    EXPECT_TRUE(changed || !change.linux_program) << change.name << ": the Linux program changed nothing in time";
    const bool no_name = changed && change.removes;
    EXPECT_EQ(w.status, no_name ? "Failed to write file." : "Done.") << change.name;
    EXPECT_EQ(w.box_texts(), no_name ? std::vector<std::string>{"Failed to write file."} : std::vector<std::string>{})
        << change.name;
    if (!no_name) {
      EXPECT_TRUE(Bytes(changed ? file.moved : file.path) == expected)
          << change.name << ": bytes lost, altered or added";
    }
  }
  DeleteFileA(file.path.c_str());
  DeleteFileA(file.moved.c_str());
}

TEST(ProgramCode, APortThatLeadsNowhereIsNotThereAndNotBusy) {
  // COM1 leads nowhere here (wine_ports.sh).
  serial::SerialPort port;
  EXPECT_EQ(port.Open("\\\\.\\COM1", kInstrumentLine), serial::OpenResult::kNotThere) << port.LastErrorText();
  EXPECT_FALSE(port.IsOpen());
  SerialLink link;
  EXPECT_EQ(link.OpenComPort("\\\\.\\COM1"), -1);
  EXPECT_FALSE(link.LastOpenRefusedAsBusy()) << "a missing port is not a busy one";
}

// Windows waits for input by reading: a read that may wait runs to its time
// on a silent line, and on a talking one the byte its wait took comes
// first, in order.
TEST(ProgramCode, AReadThatMayWaitRunsToItsTimeAndTheByteItsWaitTookComesFirst) {
  serial::SerialPort silent;  // COM5 is a silent device
  ASSERT_EQ(silent.Open("\\\\.\\COM5", kInstrumentLine), serial::OpenResult::kOpened) << silent.LastErrorText();
  char buffer[256];
  ULONGLONG start = GetTickCount64();
  serial::Arrival first = silent.ReadArrived(buffer, sizeof buffer, 60);
  serial::Arrival second = silent.ReadArrived(buffer, sizeof buffer, 90);  // a new length: set anew
  ULONGLONG waited = GetTickCount64() - start;
  EXPECT_GE(waited, 120u) << "the waits ended before their time";
  EXPECT_LT(waited, 3000u);
  EXPECT_EQ(first.count + second.count, 0u);
  EXPECT_FALSE(first.device_gone || second.device_gone);
  silent.Close();

  SerialLink& link = InstrumentLink();
  ASSERT_TRUE(link.PortOpen());
  link.SendCommand("I");
  std::string reply;
  for (int i = 0; i < 100 && reply.find('>') == std::string::npos; ++i) {
    serial::Arrival arrival = link.ReadArrived(buffer, sizeof buffer, 2000);
    ASSERT_FALSE(arrival.device_gone);
    reply.append(buffer, arrival.count);
  }
  EXPECT_EQ(reply.rfind("Duriraz Pro Q7", 0), 0u) << reply;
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
    ASSERT_EQ(port.Open("\\\\.\\COM6", kInstrumentLine), serial::OpenResult::kOpened) << port.LastErrorText();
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
  EXPECT_EQ(second.Open("\\\\.\\COM7", kInstrumentLine), serial::OpenResult::kBusy);
  // The reader's own second link sees the port as busy, and a scan that
  // finds nothing else names it.
  SerialLink other;
  EXPECT_EQ(other.OpenComPort("\\\\.\\COM7"), -1);
  EXPECT_TRUE(other.LastOpenRefusedAsBusy());
}

// A line that stops taking bytes (COM10: its far end never reads) fails a
// write after the line's time for it and two seconds more, as on Linux,
// instead of holding the program for ever. The write runs on a thread of
// its own, so that a write without a time-out fails the case, not the run.
TEST(ProgramCode, AWriteToALineThatTakesNothingGivesUp) {
  // Left to the thread when its write never returns: freed only after it.
  struct Writes {
    serial::SerialPort port;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    int written = 0;
    bool failed = false;
  };
  auto* writes = new Writes;
  ASSERT_EQ(writes->port.Open("\\\\.\\COM10", kInstrumentLine), serial::OpenResult::kOpened)
      << writes->port.LastErrorText();
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](void* arg) -> DWORD {
        auto* w = static_cast<Writes*>(arg);
        const std::string block(1024, 'x');
        // The pty takes some 64 KiB before it stops.
        for (int i = 0; i < 1000 && !w->failed; ++i) {
          if (w->port.Write(block.data(), static_cast<std::uint32_t>(block.size())))
            ++w->written;
          else
            w->failed = true;
        }
        SetEvent(w->done);
        return 0;
      },
      writes, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  bool returned = WaitForSingleObject(writes->done, 60000) == WAIT_OBJECT_0;
  ASSERT_TRUE(returned) << "a write to a line that takes nothing never returned";
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_TRUE(writes->failed) << writes->written << " KiB taken by a line that never reads";
  EXPECT_FALSE(writes->port.LastErrorText().empty());
  CloseHandle(writes->done);
  delete writes;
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
