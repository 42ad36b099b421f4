/*
 * Starts a child program from an argument vector and blocks until it ends, reporting a failed
 * start as text in the result. The collecting path spawns the child on two pipes, empties both to
 * end of file and only then reaps it; the attached path spawns and reaps with no pipes between.
 */
#include "platform/report/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace kvpl3::report {
namespace {

// The pointers borrow the strings' storage, so argv must outlive the spawn call; the closing null
// marks the end of the vector.
std::vector<char*> argumentPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const std::string& argument : argv) {
    pointers.push_back(const_cast<char*>(argument.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal handled by the caller can interrupt the wait; the child is still unreaped then, so
    // the wait is repeated.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads both pipes until the child closes them, so that neither fills up.
void drainPipes(int outFd, int errFd, ProcessResult& result) {
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* targets[2] = {&result.output, &result.errors};
  int open = 2;
  char buffer[4096];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, a hang-up without data included: that read returns 0 and ends
      // the stream.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      close(fds[i].fd);
      // poll skips negative descriptors, so the other pipe can go on alone.
      fds[i].fd = -1;
      --open;
    }
  }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe's original descriptors out of the child; the copies made by dup2
  // on 1 and 2 stay open.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    result.startError = std::strerror(errno);
    return result;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    result.startError = std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::vector<char*> pointers = argumentPointers(argv);
  pid_t pid = 0;
  int spawnError = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end, its reads would never reach end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawnError != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    result.startError = std::strerror(spawnError);
    return result;
  }
  result.started = true;
  // Draining comes before waiting: a child blocked on a full pipe would never exit.
  drainPipes(outPipe[0], errPipe[0], result);
  result.exitStatus = waitForChild(pid);
  return result;
}

ProcessResult runAttached(const std::vector<std::string>& argv) {
  ProcessResult result;
  if (argv.empty()) {
    result.startError = "no program given";
    return result;
  }
  std::vector<char*> pointers = argumentPointers(argv);
  pid_t pid = 0;
  // Without file actions the child inherits the caller's standard streams.
  int spawnError = posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ);
  if (spawnError != 0) {
    result.startError = std::strerror(spawnError);
    return result;
  }
  result.started = true;
  result.exitStatus = waitForChild(pid);
  return result;
}

}  // namespace kvpl3::report
