// Every text the program shows its user, in one table: the window's
// caption and labels, the status line, and the boxes. Formats take what
// printf takes.
#pragma once

#include "comm/serial_link.h"

namespace texts {

// The window.
inline constexpr const char* kCaption = "Duriraz Pro Q7/M Mux-test reader.  V1.0";
inline constexpr const char* kInstrumentFound = "Instrument found.";
inline constexpr const char* kInstrumentNotFound = "Instrument not found.";
inline constexpr const char* kCountCaption = "Memory positions available in instrument:";

// The status line. A port is named "COMn" ("Testing COM3"), or by its path
// when the user chose one that has no number (Linux).
inline constexpr const char* kTestingFormat = "Testing %s";
inline constexpr const char* kFoundOnFormat = "Found Instrument on %s";
// The found state's tool tip and description: the port's name, then the
// device in brackets where it has another name (Linux), or nothing.
inline constexpr const char* kInstrumentIsOnFormat = "The instrument is on %s%s.";
inline constexpr const char* kReceivingFormat = "Receiving... %llu bytes";
inline constexpr const char* kDone = "Done.";
inline constexpr const char* kErrorOpeningFile = "Error opening file.";
inline constexpr const char* kFailedToWriteFile = "Failed to write file.";
inline constexpr const char* kDownloadInterrupted = "Download interrupted.";
inline constexpr const char* kNoDataReceived = "No data received.";
// A download over a line whose settings another program changed meanwhile.
inline constexpr const char* kLineChangedStatus = "Line settings changed during the download.";
// A port the system would not open, with its own words for why.
inline constexpr const char* kOpenFailedFormat = "%s could not be opened: %s.";
// After the port names ("COM3", "COM3, COM5"), by how many there are.
inline constexpr const char* kOneBusyPort = " is in use by another program.";
inline constexpr const char* kSeveralBusyPorts = " are in use by other programs.";
// Ports the user may not open: before their names ("COM3 (/dev/ttyUSB0)"),
// then the remedy where a group can be named, or the end of the sentence.
inline constexpr const char* kNoPermissionLead = "No permission to open ";
inline constexpr const char* kJoinGroupFormat = ": join the group %s and log in again.";
inline constexpr const char* kNoPermissionEnd = ".";
// The one port the user chose, when the instrument is not found there: no
// device behind it, or one that did not answer as the instrument does.
inline constexpr const char* kNothingOnChosenPortFormat = "Nothing is connected to %s.";
inline constexpr const char* kNoAnswerOnChosenPortFormat = "No instrument answered on %s.";

// On the standard error when the watch for ports that are plugged in could
// not start (the system's words for why).
inline constexpr const char* kPortsNotWatchedFormat =
    "q7reader: ports plugged in are not watched (%s); press Connect instrument to look for the instrument.\n";

// The boxes: their captions, then their texts.
inline constexpr const char* kNoCaption = "";
inline constexpr const char* kErrorCaption = "ERROR";
inline constexpr const char* kUpgradeFirmware = "You need to upgrade the firmware in your instrument.";
// The count's digits were still coming when the time for them ran out: no
// count is shown, and Connect asks again.
inline constexpr const char* kCountStillArriving =
    "The memory count was still arriving when the time allowed for it ran out.\r\n"
    "Click Connect instrument to ask again.";
inline constexpr const char* kDisconnectedDuringDownload =
    "The instrument was disconnected during the download.\r\n"
    "The file holds only the measurements received before that.";
// The same, when not one byte had come: the file holds none of them.
inline constexpr const char* kDisconnectedBeforeTheFirstByte =
    "The instrument was disconnected before any measurement arrived.\r\n"
    "Nothing was written to the file.";
inline constexpr const char* kLineChangedDuringDownload =
    "Another program changed the serial line's settings during the download.\r\n"
    "The file may hold altered measurements: save them again.";
inline constexpr const char* kConfirmErase =
    "This will delete all saved measurements in your instrument.\r\nDo you want to continue ?";

// The save dialog.
inline constexpr const char* kSaveTitle = "Save measurements.";
inline constexpr const char* kSaveFileName = "*.csv";
inline constexpr const char* kSaveFilter = "Comma separated file (*.csv)|*.csv";

// The link's errors, each shown in a box with no caption.
constexpr const char* TextOf(LinkError error) {
  switch (error) {
    case LinkError::kNoLineState:
      return "ERROR, Can't get commport state.";
    case LinkError::kSettingsRefused:
      return "ERROR, Can't set commport state.";
    case LinkError::kNoPort:
      return "ERROR, No commport.";
    case LinkError::kBufferBounds:
      break;
  }
  return "ERROR, ComBufPointer is out of bounds...";
}

}  // namespace texts
