#include "cli/run_interruption.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace kvpl3::cli {

namespace {

// The handler's only state: where to write, and whether a signal came.
int gSignalPipe = -1;
volatile sig_atomic_t gSignalled = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM};
struct sigaction gEarlier[2];

extern "C" void onSignal(int signal) {
  int saved = errno;
  gSignalled = 1;
  unsigned char number = static_cast<unsigned char>(signal);
  if (gSignalPipe >= 0) (void)!::write(gSignalPipe, &number, 1);
  errno = saved;
}

const char* signalName(int signal) {
  return signal == SIGINT ? "SIGINT" : (signal == SIGTERM ? "SIGTERM" : "?");
}

void say(const std::string& line) {
  std::string text = "kvpl3: " + line + "\n";
  (void)!::write(2, text.data(), text.size());
}

}  // namespace

RunInterruption::RunInterruption(std::function<void()> cleanup, bool watchSignals)
    : cleanup_(std::move(cleanup)) {
  if (!watchSignals) return;
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;  // without the pipe the signals keep their default
  gSignalPipe = pipe_[1];
  watcher_ = std::thread([this] { watch(); });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // A signal the command was started to ignore (a background job of a
  // shell without job control ignores SIGINT) stays ignored.
  for (int i = 0; i < 2; ++i) {
    sigaction(kSignals[i], nullptr, &gEarlier[i]);
    if (gEarlier[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
  }
}

RunInterruption::~RunInterruption() {
  if (!watcher_.joinable()) return;
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &gEarlier[i], nullptr);
  unsigned char stop = 0;
  (void)!::write(pipe_[1], &stop, 1);
  watcher_.join();
  gSignalPipe = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void RunInterruption::watch() {
  unsigned char number = 0;
  for (;;) {
    ssize_t got = ::read(pipe_[0], &number, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1 || number == 0) return;
    break;
  }
  std::lock_guard lock(mutex_);
  std::string name = signalName(number);
  if (stored_) {
    say("corrida interrumpida (" + name + ") después de guardarse");
  } else {
    cleanup_();
    say("corrida interrumpida (" + name + "); no se guardó ningún cambio");
  }
  ::_exit(128 + number);
}

void pauseForTest(const char* point, bool heldOff) {
  const char* wanted = std::getenv("KVPL3_TEST_PAUSE");
  if (wanted == nullptr || std::strcmp(wanted, point) != 0) return;
  say(std::string("pausa de prueba en ") + point);
  const char* resume = std::getenv("KVPL3_TEST_RESUME");
  // Outside a hold-off the interruption ends the process; inside one it
  // waits for the run to go on.
  while (!gSignalled || !heldOff) {
    if (resume != nullptr && ::access(resume, F_OK) == 0) return;
    struct timespec step {
      0, 20'000'000
    };
    nanosleep(&step, nullptr);
  }
}

}  // namespace kvpl3::cli
