// The Win32 backend told of a serial port's arrival (WM_DEVICECHANGE), in a
// real window under Wine: what a header may hold, and what of it reaches
// the main form. The headers are built here as a sender could build them,
// and sent within the process, so that what they claim is what the window
// gets.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <dbt.h>
// clang-format on

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/test_form.h"
#include "vcl/vcl.h"

using testing_support::TTestForm;

namespace {

constexpr std::size_t kNameOffset = offsetof(DEV_BROADCAST_PORT_A, dbcp_name);

// A header of `type` with `name`'s bytes after it, its size `name`'s bytes
// claimed or, given, another; the buffer goes on past it with more bytes,
// so that a read beyond the claimed size finds something.
struct Header {
  std::vector<char> bytes;
  Header(const std::string& name, DWORD type = DBT_DEVTYP_PORT, int claimed = -1) : bytes(64, '9') {
    std::memcpy(bytes.data() + kNameOffset, name.data(), name.size());
    auto* header = reinterpret_cast<DEV_BROADCAST_HDR*>(bytes.data());
    header->dbch_size = claimed >= 0 ? static_cast<DWORD>(claimed) : static_cast<DWORD>(kNameOffset + name.size());
    header->dbch_devicetype = type;
    header->dbch_reserved = 0;
  }
  LPARAM lparam() { return reinterpret_cast<LPARAM>(bytes.data()); }
};

const std::string kEnd(1, '\0');

void Pump() {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < end) {
    Application->ProcessMessages();
    Sleep(10);
  }
}

TEST(Win32PortArrival, OnlyAPortsWholeComNameReachesTheMainFormOnceAndTheSenderIsAnsweredAtOnce) {
  Application->Initialize(0, nullptr);
  TTestForm* main = nullptr;
  Application->CreateForm(&main);
  main->Show();
  std::vector<std::string> told;
  main->OnPortArrival = [&told](TObject*, const std::string& port) { told.push_back(port); };
  HWND window = static_cast<HWND>(main->NativeWindow());
  auto arrive = [window](Header header) {
    return SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, header.lparam());
  };

  EXPECT_EQ(arrive(Header("COM7" + kEnd)), TRUE);
  EXPECT_TRUE(told.empty()) << "told from inside the sender's call";
  arrive(Header("COM7" + kEnd));  // told twice before the loop runs
  const std::wstring wide = L"COM12";
  arrive(Header(std::string(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2)));
  for (const Header& wrong : {Header("COM8"),                            // no end within its size: "COM899..." beyond
                              Header("COM8" + kEnd, DBT_DEVTYP_VOLUME),  // not a port
                              Header("COM8" + kEnd, DBT_DEVTYP_PORT, static_cast<int>(kNameOffset)),  // no name
                              Header("COM8" + kEnd, DBT_DEVTYP_PORT, 4),  // not even a header
                              Header("LPT1" + kEnd), Header("COM" + kEnd), Header("COMX" + kEnd), Header("com8" + kEnd),
                              Header("COM8 " + kEnd), Header("COM1234" + kEnd), Header("COM8\xe9" + kEnd)}) {
    EXPECT_EQ(arrive(wrong), TRUE);
  }
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, Header("COM9" + kEnd).lparam());
  Pump();
  EXPECT_EQ(told, (std::vector<std::string>{"COM7", "COM12"}));

  // Another form's window is no voice of the program's.
  auto other = std::make_unique<TTestForm>(Application);
  other->Load();
  other->OnPortArrival = [&told](TObject*, const std::string& port) { told.push_back("other " + port); };
  other->Show();
  told.clear();
  SendMessageA(static_cast<HWND>(other->NativeWindow()), WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
               Header("COM5" + kEnd).lparam());
  Pump();
  EXPECT_TRUE(told.empty());
}

}  // namespace
