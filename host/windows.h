// The host's window system as the module uses it: message box, stop dialog,
// two-button question, clipboard and the progress window.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace kvpl3::host {

// Thrown by a stop dialog when the user chooses to end the application.
// The caller of KVPL3 catches it; the run's writes are then discarded.
class ApplicationEnded : public std::runtime_error {
 public:
  explicit ApplicationEnded(const std::string& message) : std::runtime_error(message) {}
};

class Windows {
 public:
  virtual ~Windows() = default;

  // A message with an OK button only.
  virtual void messageBox(std::string_view text, std::string_view title) = 0;
  // Shows the message and lets the user end the application (throws
  // ApplicationEnded) or continue (returns).
  virtual void stopDialog(std::string_view message) = 0;
  // A question with two buttons: true when the user answers with the first.
  virtual bool question(std::string_view title, std::string_view text) = 0;
  virtual void setClipboard(std::string_view text) = 0;

  // Progress window: opened once, text line updated per employee.
  virtual void openProgress(std::string_view title) = 0;
  virtual void setProgressBar(int value) = 0;
  virtual void setProgressText(std::string_view text) = 0;
  virtual void closeProgress() = 0;
};

}  // namespace kvpl3::host
