/*
 * Converts serial line settings both ways between the DCB record and termios, using small helpers
 * that each map one property such as rate, size, parity or stop bits. Going to termios, the
 * caller's existing settings are the starting point: the helpers edit a copy, the copy is made
 * raw, flow control is added back, and only then is it stored. Going to a DCB, the modem line word
 * supplies the DTR and RTS states, which termios does not hold. A separate comparison tells
 * whether two termios agree on the flags and speeds handled here. No state is kept between calls.
 */
#include "win32/line_settings.h"

#include <sys/ioctl.h>

#include <cstring>

namespace win32 {
namespace {

struct BaudEntry {
  DWORD rate;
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

// Gives 0 for a speed code outside the table; SpeedFromRate refuses 0, so such a record cannot be
// applied unchanged.
DWORD RateFromSpeed(speed_t code) {
  for (const BaudEntry& e : kBaudRates)
    if (e.code == code) return e.rate;
  return 0;
}

// Only exact table rates match: 9600 gives B9600, 9601 fails and leaves *code unwritten.
bool SpeedFromRate(DWORD rate, speed_t* code) {
  for (const BaudEntry& e : kBaudRates)
    if (e.rate == rate) {
      *code = e.code;
      return true;
    }
  return false;
}

BYTE ByteSizeFromFlags(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5:
      return 5;
    case CS6:
      return 6;
    case CS7:
      return 7;
    default:
      return 8;
  }
}

// termios' flags are int constants; the fields they mask are unsigned.
constexpr tcflag_t Bits(int flags) { return static_cast<tcflag_t>(flags); }

bool SetByteSize(BYTE size, tcflag_t* cflag) {
  static const tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  // The range check guards the index below: size 7 picks kSizes[2], which is CS7.
  if (size < 5 || size > 8) return false;
  *cflag = (*cflag & ~Bits(CSIZE)) | kSizes[size - 5];
  return true;
}

BYTE ParityFromFlags(tcflag_t cflag) {
  if (!(cflag & PARENB)) return NOPARITY;
  // CMSPAR turns the parity bit into a constant, and PARODD then selects mark (1) or space (0)
  // instead of odd or even.
  if (cflag & CMSPAR) return (cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  return (cflag & PARODD) ? ODDPARITY : EVENPARITY;
}

bool SetParity(BYTE parity, tcflag_t* cflag) {
  tcflag_t bits = 0;
  switch (parity) {
    case NOPARITY:
      bits = 0;
      break;
    case ODDPARITY:
      bits = PARENB | PARODD;
      break;
    case EVENPARITY:
      bits = PARENB;
      break;
    case MARKPARITY:
      bits = PARENB | CMSPAR | PARODD;
      break;
    case SPACEPARITY:
      bits = PARENB | CMSPAR;
      break;
    default:
      return false;
  }
  *cflag = (*cflag & ~Bits(PARENB | PARODD | CMSPAR)) | bits;
  return true;
}

bool SetStopBits(BYTE stop_bits, tcflag_t* cflag) {
  if (stop_bits > TWOSTOPBITS) return false;
  // 1.5 stop bits exist only with 5 data bits, where CSTOPB means exactly that.
  if (stop_bits == ONESTOPBIT)
    *cflag &= ~Bits(CSTOPB);
  else
    *cflag |= CSTOPB;
  return true;
}

// What makes a line raw: no echo, no line editing, no translation either way.
void MakeRaw(termios* tio) {
  // Clears INPCK, IXON and IXOFF as well, so a caller that wants parity checking or XON/XOFF must
  // set them after this call.
  tio->c_iflag &=
      ~Bits(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK | IUCLC | IMAXBEL);
  tio->c_oflag &= ~Bits(OPOST);
  tio->c_lflag &= ~Bits(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  // CLOCAL ignores the carrier line, and CREAD enables the receiver.
  tio->c_cflag |= CLOCAL | CREAD;
  // Dropping the modem lines on close would reset some instruments.
  tio->c_cflag &= ~Bits(HUPCL);
  // A blocking read returns as soon as one byte is there, with no timer running.
  tio->c_cc[VMIN] = 1;
  tio->c_cc[VTIME] = 0;
}

}  // namespace

void DcbFromTermios(const termios& tio, int modem_lines, DCB* dcb) {
  // Fields not assigned below, such as fOutxDsrFlow and fAbortOnError, stay zero.
  std::memset(dcb, 0, sizeof *dcb);
  dcb->DCBlength = sizeof *dcb;
  dcb->BaudRate = RateFromSpeed(cfgetospeed(&tio));
  dcb->fBinary = 1;
  dcb->fParity = (tio.c_iflag & INPCK) ? 1 : 0;
  const bool hardware_flow = (tio.c_cflag & CRTSCTS) != 0;
  dcb->fOutxCtsFlow = hardware_flow;
  dcb->fOutX = (tio.c_iflag & IXON) ? 1 : 0;
  dcb->fInX = (tio.c_iflag & IXOFF) ? 1 : 0;
  dcb->fTXContinueOnXoff = 1;
  // The sign test matters: -1 has every bit set and would otherwise read as both lines on.
  const bool dtr_on = modem_lines >= 0 && (modem_lines & TIOCM_DTR);
  const bool rts_on = modem_lines >= 0 && (modem_lines & TIOCM_RTS);
  dcb->fDtrControl = dtr_on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
  dcb->fRtsControl = hardware_flow ? RTS_CONTROL_HANDSHAKE : (rts_on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE);
  dcb->XonLim = 2048;
  dcb->XoffLim = 512;
  dcb->ByteSize = ByteSizeFromFlags(tio.c_cflag);
  dcb->Parity = ParityFromFlags(tio.c_cflag);
  // CSTOPB alone cannot tell 1.5 from 2 stop bits, so both read back as TWOSTOPBITS.
  dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
  dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
  dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
  dcb->EofChar = static_cast<char>(tio.c_cc[VEOF]);
}

bool TermiosFromDcb(const DCB& dcb, termios* tio) {
  // Work on a copy, so that a refusal after some fields are converted leaves the caller's settings
  // untouched.
  termios t = *tio;
  speed_t speed;
  if (!SpeedFromRate(dcb.BaudRate, &speed)) return false;
  if (!SetByteSize(dcb.ByteSize, &t.c_cflag)) return false;
  if (!SetParity(dcb.Parity, &t.c_cflag)) return false;
  if (!SetStopBits(dcb.StopBits, &t.c_cflag)) return false;
  MakeRaw(&t);
  if (dcb.fParity) t.c_iflag |= INPCK;
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  // CRTSCTS is one flag for both directions, so either request turns it on.
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE)
    t.c_cflag |= CRTSCTS;
  else
    t.c_cflag &= ~CRTSCTS;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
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

}  // namespace win32
