// The host's windows on a text terminal, in Spanish: message box, stop
// dialog, two-button question, clipboard and the progress line.
#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "host/windows.h"

namespace kvpl3::terminal {

struct TerminalOptions {
  // Escape sequences for the terminal (the clipboard's OSC 52, the progress
  // line rewritten in place); off when the output is not a terminal.
  bool escapes = true;
  // Nobody is at the terminal (a batch run with --si): messages and dialogs
  // are shown but never wait; a stop dialog continues the run and a
  // question takes its first button.
  bool unattended = false;
  // Each employee the module shows on its progress window is written out
  // (in place on a terminal, a line each elsewhere); off where the host
  // shows the run's progress its own way, the employees are only counted.
  bool employeeLines = true;
};

class TerminalWindows : public host::Windows {
 public:
  TerminalWindows(std::istream& in, std::ostream& out, TerminalOptions options = {});

  // Shows the text under its title and waits for Enter.
  void messageBox(std::string_view text, std::string_view title) override;
  // "t" ends the application (throws host::ApplicationEnded), "c"
  // continues; the end of input ends it, as nobody is there to continue.
  void stopDialog(std::string_view message) override;
  // First button "Sí" (true), second "No"; the end of input answers No.
  bool question(std::string_view title, std::string_view text) override;
  // Sends the text to the terminal's clipboard (OSC 52) and shows it.
  void setClipboard(std::string_view text) override;

  void openProgress(std::string_view title) override;
  void setProgressBar(int value) override { progressValue_ = value; }
  // Each non-empty text is the next employee: it is shown with how many
  // have been shown so far.
  void setProgressText(std::string_view text) override;
  void closeProgress() override;

  int progressCount() const { return progressCount_; }
  int progressValue() const { return progressValue_; }

 private:
  void endProgressLine();

  std::istream& in_;
  std::ostream& out_;
  TerminalOptions options_;
  bool progressOpen_ = false;
  bool progressLinePending_ = false;
  int progressCount_ = 0;
  int progressValue_ = 0;
};

// Standard base64 (for the clipboard escape).
std::string base64(std::string_view bytes);

}  // namespace kvpl3::terminal
