// On a real (pseudo-)terminal: the terminal check, and a question answered
// through it.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <istream>
#include <ostream>
#include <string>

#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_windows.h"

namespace kvpl3::terminal {
namespace {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  PseudoTerminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      master = slave = -1;
    }
  }
  ~PseudoTerminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

std::string readAvailable(int fd, size_t atLeast) {
  std::string text;
  char buffer[256];
  while (text.size() < atLeast) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

TEST(PseudoTerminal, TerminalCheck) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave, 0) << "openpty failed";
  EXPECT_TRUE(isTerminal(pty.slave));
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  EXPECT_FALSE(isTerminal(pipeFds[0]));
  close(pipeFds[0]);
  close(pipeFds[1]);
}

TEST(PseudoTerminal, QuestionAnsweredOnTheTerminal) {
  PseudoTerminal pty;
  ASSERT_GE(pty.slave, 0) << "openpty failed";
  // The user's answer is typed before the question is read; the terminal
  // keeps it in its line buffer.
  const std::string typed = "s\n";
  ASSERT_EQ(write(pty.master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  int inFd = dup(pty.slave);
  int outFd = dup(pty.slave);
  __gnu_cxx::stdio_filebuf<char> inBuffer(inFd, std::ios::in);
  __gnu_cxx::stdio_filebuf<char> outBuffer(outFd, std::ios::out);
  std::istream in(&inBuffer);
  std::ostream out(&outBuffer);
  TerminalWindows windows(in, out);
  EXPECT_TRUE(windows.question("Sigue Mostrando?", "1001 %   5.25"));
  out.flush();
  // What the terminal shows: the echo of the answer and the question.
  std::string shown = readAvailable(pty.master, 40);
  EXPECT_NE(shown.find("Sigue Mostrando?"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kvpl3::terminal
