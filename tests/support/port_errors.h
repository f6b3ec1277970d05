// What Windows answers for the port's events, in one place: the serial
// layer of either build must give the same codes (the Linux layer maps its
// errno to them), and the tests of both builds read them from here.
#pragma once

#include "win32/win32api.h"

namespace testing_support {

// CreateFileA on a COM port that another program holds.
inline constexpr DWORD kErrorPortHeldElsewhere = ERROR_ACCESS_DENIED;
// CreateFileA on a COM number that leads nowhere.
inline constexpr DWORD kErrorNoSuchPort = ERROR_FILE_NOT_FOUND;

}  // namespace testing_support
