// The reader's own download loop with no window at all: the same link, the
// same loop, and a window that records what it would have shown. The floor
// the whole reader's CPU at the line rate is compared with: what the window
// adds to it, and nothing else, is the difference.
//   download_loop PORT_PATH OUT_FILE   (exit status 0 once "Done.")
#include <cstdio>
#include <string>

#include "comm/serial_link.h"
#include "instrument/download.h"
#include "instrument/user_texts.h"
#include "tests/support/recording_window.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_loop PORT_PATH OUT_FILE\n");
    return 2;
  }
  SerialLink link;
  testing_support::RecordingWindow window(link);
  if (link.OpenComPort(argv[1]) != 0) {
    std::fprintf(stderr, "download_loop: %s does not open\n", argv[1]);
    return 2;
  }
  window.save_names.push_back(argv[2]);
  DownloadMeasurements(link, window);
  return window.status == texts::kDone ? 0 : 1;
}
