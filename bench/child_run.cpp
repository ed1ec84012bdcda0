/*
 * Isolates a measurement in a forked process and reports either its record or a sentence on why
 * there is none. The parent closes its write end, reads until the record is complete or the pipe
 * ends, and only then collects the child's status. That status serves to explain a short record; a
 * full one counts as success. The restart helper belongs at the very start of a program, since it
 * replaces the running process.
 */
#include "child_run.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {
bool writeAll(int fd, const void *data, size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t w = write(fd, p, size);
    if (w <= 0) return false;
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

size_t readAll(int fd, void *data, size_t size) {
  char *p = static_cast<char *>(data);
  size_t got = 0;
  while (got < size) {
    // A pipe may deliver the record in pieces, so reading goes on until size bytes are in; 0 means
    // that the write end is closed.
    const ssize_t r = read(fd, p + got, size - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}
}  // namespace

long peakResidentKiB() {
  FILE *f = fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f) != nullptr)
    if (sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

std::string runInChild(void *record, size_t size, unsigned alarmSeconds, bool silence,
                       const std::function<void(void *)> &job) {
  int fds[2];
  // Text still buffered at the fork would be printed by both processes.
  fflush(stdout);
  fflush(stderr);
  if (pipe(fds) != 0) return std::string("pipe failed: ") + strerror(errno);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (silence) {
      FILE *null = fopen("/dev/null", "w");
      if (null != nullptr) {
        dup2(fileno(null), STDOUT_FILENO);
        dup2(fileno(null), STDERR_FILENO);
      }
    }
    alarm(alarmSeconds);
    job(record);
    const bool sent = writeAll(fds[1], record, size);
    fflush(stdout);
    // Leaves without the exit handlers and static destructors inherited from the parent, hence the
    // explicit flush before it.
    _exit(sent ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return std::string("fork failed: ") + strerror(errno);
  }
  std::vector<char> got(size);
  // Reading comes before waitpid: a record larger than the pipe's buffer would otherwise block the
  // child while the parent waits for it.
  const size_t count = readAll(fds[0], got.data(), size);
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (count == size) {
    memcpy(record, got.data(), size);
    return "";
  }
  char text[160];
  if (WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGALRM)
    snprintf(text, sizeof text, "no result: stopped after the %u s limit", alarmSeconds);
  else if (WIFSIGNALED(wstatus))
    snprintf(text, sizeof text, "no result: crashed (signal %d, %s)", WTERMSIG(wstatus), strsignal(WTERMSIG(wstatus)));
  else
    snprintf(text, sizeof text, "no result: child exited with %d", WEXITSTATUS(wstatus));
  return text;
}

void runWithOneBlasThread(char **argv) {
  // Also ends the recursion: the restarted program finds the variable set and returns here.
  if (getenv("OPENBLAS_NUM_THREADS") != nullptr) return;
  setenv("OPENBLAS_NUM_THREADS", "1", 1);
  execv("/proc/self/exe", argv);
  fprintf(stderr, "could not restart with OPENBLAS_NUM_THREADS=1: %s\n", strerror(errno));
}
