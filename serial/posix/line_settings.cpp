#include "serial/posix/line_settings.h"

#include <cstdint>

namespace serial::posix {
namespace {

struct BaudEntry {
  std::uint32_t rate;
  speed_t code;
};

constexpr BaudEntry kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedFromRate(std::uint32_t rate, speed_t* code) {
  for (const BaudEntry& e : kBaudRates)
    if (e.rate == rate) {
      *code = e.code;
      return true;
    }
  return false;
}

// termios' flags are int constants; the fields they mask are unsigned.
constexpr tcflag_t Bits(int flags) { return static_cast<tcflag_t>(flags); }

bool SetByteSize(std::uint8_t size, tcflag_t* cflag) {
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  if (size < 5 || size > 8) return false;
  *cflag = (*cflag & ~Bits(CSIZE)) | kSizes[size - 5];
  return true;
}

void SetParity(Parity parity, tcflag_t* cflag) {
  tcflag_t bits = 0;
  switch (parity) {
    case Parity::kNone:
      bits = 0;
      break;
    case Parity::kOdd:
      bits = PARENB | PARODD;
      break;
    case Parity::kEven:
      bits = PARENB;
      break;
    case Parity::kMark:
      bits = PARENB | CMSPAR | PARODD;
      break;
    case Parity::kSpace:
      bits = PARENB | CMSPAR;
      break;
  }
  *cflag = (*cflag & ~Bits(PARENB | PARODD | CMSPAR)) | bits;
}

// 1.5 stop bits exist only with 5 data bits, where CSTOPB means exactly that.
void SetStopBits(StopBits stop_bits, tcflag_t* cflag) {
  if (stop_bits == StopBits::kOne)
    *cflag &= ~Bits(CSTOPB);
  else
    *cflag |= CSTOPB;
}

// What makes a line raw: no echo, no line editing, no translation either way.
void MakeRaw(termios* tio) {
  tio->c_iflag &=
      ~Bits(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  tio->c_oflag &= ~Bits(OPOST);
  tio->c_lflag &= ~Bits(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  tio->c_cflag |= CLOCAL | CREAD;
  // Dropping the modem lines on close would reset some instruments.
  tio->c_cflag &= ~Bits(HUPCL);
  tio->c_cc[VMIN] = 1;
  tio->c_cc[VTIME] = 0;
}

}  // namespace

bool TermiosFromSettings(const LineSettings& settings, termios* tio) {
  termios t = *tio;
  speed_t speed;
  if (!SpeedFromRate(settings.baud_rate, &speed)) return false;
  if (!SetByteSize(settings.data_bits, &t.c_cflag)) return false;
  SetParity(settings.parity, &t.c_cflag);
  SetStopBits(settings.stop_bits, &t.c_cflag);
  MakeRaw(&t);
  // No flow control: neither the lines nor XON/XOFF.
  t.c_cflag &= ~CRTSCTS;
  cfsetispeed(&t, speed);
  cfsetospeed(&t, speed);
  *tio = t;
  return true;
}

bool SameLineSettings(const termios& a, const termios& b) {
  constexpr tcflag_t kCflags = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | CLOCAL | CREAD | HUPCL;
  constexpr tcflag_t kIflags = IXON | IXOFF | INPCK | ICRNL | INLCR | IGNCR | ISTRIP;
  constexpr tcflag_t kLflags = ECHO | ICANON | ISIG | IEXTEN;
  return (a.c_cflag & kCflags) == (b.c_cflag & kCflags) && (a.c_iflag & kIflags) == (b.c_iflag & kIflags) &&
         (a.c_lflag & kLflags) == (b.c_lflag & kLflags) && (a.c_oflag & OPOST) == (b.c_oflag & OPOST) &&
         cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

}  // namespace serial::posix
