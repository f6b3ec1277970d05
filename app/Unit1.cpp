#include "app/Unit1.h"

#include <cstdio>

#include "comm/instrument_timings.h"
#include "instrument/connect.h"
#include "instrument/device_state.h"
#include "instrument/download.h"
#include "instrument/erase.h"
#include "instrument/user_texts.h"
#include "os/sleep.h"

extern const char kUnit1Form[];

TForm1* Form1 = nullptr;
std::int32_t MemoryPositions = 0;

TForm1::TForm1(TComponent* Owner) : TForm(Owner, kUnit1Form) { Link.ReportTo(&JobWindow); }

void TForm1::Bind(vcl::FormBinder& binder) {
  binder.Component("Label3", Label3);
  binder.Component("Label2", Label2);
  binder.Component("Label1", Label1);
  binder.Component("Button1", Button1);
  binder.Component("Button4", Button4);
  binder.Component("Button2", Button2);
  binder.Component("Button3", Button3);
  binder.Component("StatusBar1", StatusBar1);
  binder.Component("Timer1", Timer1);
  binder.Component("Timer3", Timer3);
  binder.Component("SaveDialog1", SaveDialog1);
  binder.Handler("FormCreate", &TForm1::FormCreate);
  binder.Handler("FormClose", &TForm1::FormClose);
  binder.Handler("Button1Click", &TForm1::Button1Click);
  binder.Handler("Button2Click", &TForm1::Button2Click);
  binder.Handler("Button3Click", &TForm1::Button3Click);
  binder.Handler("Button4Click", &TForm1::Button4Click);
  binder.Handler("Timer1Timer", &TForm1::Timer1Timer);
  binder.Handler("Timer3Timer", &TForm1::Timer3Timer);
}

// Start-up: runs while the window is created, before it is first shown.
void TForm1::FormCreate(TObject*) {
  // Exit while a job runs ends the program as the window's close does: the
  // job stops at its next wake, and the port and the file are closed.
  Button3->OnClickWhileBusy = [this](TObject*) { EndWhileAJobRuns(); };
  // Watched from before the first scan, so that what appears during it is
  // left alone with the rest of the scan's time.
  port_watch_ = std::make_unique<serial::PortWatch>();
  // Without it the window still works, but only Connect finds a port.
  if (!port_watch_->Trouble().empty())
    std::fprintf(stderr, texts::kPortsNotWatchedFormat, port_watch_->Trouble().c_str());
  ports_readable_ = std::make_unique<TDescriptorWatch>(port_watch_->Descriptor(), [this] { PortsAppeared(); });
  OnPortArrival = [this](TObject* Sender, const std::string& Port) { FormPortArrival(Sender, Port); };
  Caption = texts::kCaption;
  StatusBar1->SimpleText = "";
  Button1->Click();
  // The first scan may have ended the program (the firmware message, an
  // end signal or a close during it).
  if (Application->Terminated()) return;
  // Screen readers tell the window's title and focus as it shows, not the
  // count: it is told as after an erase.
  JobWindow.AnnounceInstrumentState();
  Application->ProcessMessages();
  os::Sleep(timings::kStartUpStatusHold);
  // Busy ports stay named: the user has to close the other program.
  StatusBar1->SimpleText = busy_note_;
  LeaveAloneWhatAppeared();
}

// Closed by the user or the desktop, destroyed from outside, or asked to end
// by a signal: ends as Exit does, so that the port is released and the bytes
// of a download that was running are in its file. A job that runs sees the
// end at its next wake and returns; the port then closes as the form goes.
void TForm1::FormClose(TObject* Sender) {
  if (HandlerRunning()) {
    EndWhileAJobRuns();
    return;
  }
  Button3Click(Sender);
}

// The job stops at its next wake; what cannot wait for it (a download's
// file) is finished before the request is answered.
void TForm1::EndWhileAJobRuns() {
  Application->Terminate(0);
  JobWindow.FinishNow();
}

// Connect.
void TForm1::Button1Click(TObject*) {
  const bool was_connected = Link.PortOpen();
  ConnectResult result = ConnectInstrument(Link, JobWindow, &MemoryPositions, &busy_note_);
  if (result == ConnectResult::kNoCount) Application->Terminate(1);
  // Found now: the focus leaves Exit for Save, whether Connect was clicked
  // (it hid itself) or reached by its access key.
  if (result == ConnectResult::kConnected && !was_connected) SelectFirst();
  LeaveAloneWhatAppeared();
}

// The window system told of a port's arrival (Windows).
void TForm1::FormPortArrival(TObject*, const std::string& Port) {
  port_watch_->Told(Port);
  PortsAppeared();
}

// Ports that appeared are read every time, and one is probed only while the
// window says that no instrument is found and nothing else goes on (no job,
// box or dialog): never while connected, never inside another job.
void TForm1::PortsAppeared() {
  for (int port : port_watch_->TakeArrived()) {
    if (HandlerRunning() || Application->Terminated() || Link.PortOpen() ||
        std::string(Label3->Caption) != texts::kInstrumentNotFound)
      return;
    RunHandler([this, port](TObject*) { ConnectAppearedPort(port); }, this);
  }
}

// A port that appeared during a job is left alone, also when the loop has
// not read of it yet as the job ends.
void TForm1::LeaveAloneWhatAppeared() {
  if (port_watch_) port_watch_->TakeArrived();
}

void TForm1::ConnectAppearedPort(int port) {
  ConnectResult result = ConnectArrivedPort(Link, JobWindow, port, &MemoryPositions, &busy_note_);
  LeaveAloneWhatAppeared();
  if (result == ConnectResult::kNoCount) {
    Application->Terminate(1);
  } else if (result == ConnectResult::kConnected) {
    SelectFirst();
    JobWindow.AnnounceInstrumentState();
  } else if (result == ConnectResult::kNotFound && Link.LastOpenRefusedForPermission()) {
    // udev may not have given the new node its group yet.
    port_watch_->RetryWhenAttributesChange(port);
  }
}

// Save to file.
void TForm1::Button2Click(TObject* Sender) {
  DownloadMeasurements(Link, JobWindow);
  LeaveAloneWhatAppeared();
  // Ended during the download: what arrived is in the file, and Exit follows.
  if (Application->Terminated()) Button3Click(Sender);
}

// Exit.
void TForm1::Button3Click(TObject*) {
  Link.ClosePort();
  Application->Terminate(0);
}

// Clear instrument memory.
void TForm1::Button4Click(TObject*) {
  EraseMemory(Link, JobWindow);
  LeaveAloneWhatAppeared();
}

// The receive poll.
void TForm1::Timer1Timer(TObject*) {
  if (RunReceivePoll(Link, JobWindow) == PollResult::kTooMuchWaiting) Application->Terminate(1);
}

// Clears the status line once, Timer3's interval (timings::kStatusClearDelay)
// after it was set.
void TForm1::Timer3Timer(TObject*) {
  StatusBar1->SimpleText = "";
  Timer3->Enabled = false;
}
