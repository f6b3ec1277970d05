// The Windows peer of cat for the throughput figure under Wine: reads a COM
// port as fast as it gives bytes and writes them to a file, as a plain Win32
// copier does (64 KB reads that return with whatever has arrived).
//   copier.exe COMn OUT_FILE BYTES   (sends "ML" first; ends after BYTES)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: copier COMn OUT_FILE BYTES\n");
    return 2;
  }
  std::string name = std::string("\\\\.\\") + argv[1];
  HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) return 2;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  GetCommState(port, &dcb);
  dcb.BaudRate = CBR_9600;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  SetCommState(port, &dcb);
  // A read returns as soon as a byte is there, with all that has arrived,
  // or after 2 s of nothing.
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 2000, 0, 0};
  SetCommTimeouts(port, &timeouts);
  DWORD written = 0;
  if (!WriteFile(port, "ML", 2, &written, nullptr) || written != 2) return 2;
  unsigned long long wanted = std::strtoull(argv[3], nullptr, 10), got = 0;
  std::vector<char> buffer(65536);
  while (got < wanted) {
    DWORD n = 0;
    if (!ReadFile(port, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return 1;
    if (n == 0) return 1;  // two seconds of silence: the stream broke off
    DWORD put = 0;
    if (!WriteFile(out, buffer.data(), n, &put, nullptr) || put != n) return 1;
    got += n;
  }
  CloseHandle(out);
  CloseHandle(port);
  return 0;
}
