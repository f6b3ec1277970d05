// The reader's main window: its components, its serial state and its handlers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/form_window.h"
#include "comm/serial_link.h"
#include "serial/port_watch.h"
#include "vcl/vcl.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* Owner);

  // The one serial connection; it alone holds the port.
  SerialLink Link;

  TLabel* Label3 = nullptr;
  TLabel* Label2 = nullptr;
  TLabel* Label1 = nullptr;
  TButton* Button1 = nullptr;
  TButton* Button4 = nullptr;
  TButton* Button2 = nullptr;
  TButton* Button3 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TTimer* Timer1 = nullptr;
  TTimer* Timer3 = nullptr;
  TSaveDialog* SaveDialog1 = nullptr;

  void FormCreate(TObject* Sender);
  void FormClose(TObject* Sender);
  void Button1Click(TObject* Sender);
  void Button2Click(TObject* Sender);
  void Button3Click(TObject* Sender);
  void Button4Click(TObject* Sender);
  void Timer1Timer(TObject* Sender);
  void Timer3Timer(TObject* Sender);
  void FormPortArrival(TObject* Sender, const std::string& Port);

 protected:
  void Bind(vcl::FormBinder& binder) override;

 private:
  friend class FormWindow;
  void EndWhileAJobRuns();
  void PortsAppeared();
  void ConnectAppearedPort(int port);
  void LeaveAloneWhatAppeared();
  // What the jobs may do to this form.
  FormWindow JobWindow{*this};
  // Why the last scan found nothing, when ports were held by others.
  std::string busy_note_;
  // Ports plugged in while the program runs, and the loop's wait on them
  // (gone first, as it waits on the watch's descriptor).
  std::unique_ptr<serial::PortWatch> port_watch_;
  std::unique_ptr<TDescriptorWatch> ports_readable_;
};

extern TForm1* Form1;
// The memory count the instrument reported last.
extern std::int32_t MemoryPositions;
