// Standard error into a scratch file and back.
#include "support/StderrCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "support/TestEnv.h"

namespace tvp::test {

// Points descriptor 2 at a scratch file until Finish() or the destructor restores it. The flushes
// on both sides keep buffered text with the target it was written for.
TStderrCapture::TStderrCapture() : path_(NewScratchDir().toStdString() + "/stderr.txt") {
  std::fflush(stderr);
  const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  saved_ = dup(STDERR_FILENO);
  ok_ = saved_ >= 0 && dup2(fd, STDERR_FILENO) >= 0;
  close(fd);
}

TStderrCapture::~TStderrCapture() { Finish(); }

std::string TStderrCapture::Finish() {
  // Negative after a finished capture or a failed start, so repeated calls return the stored text.
  if (saved_ < 0) return text_;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  saved_ = -1;
  std::ifstream in(path_);
  std::stringstream s;
  s << in.rdbuf();
  text_ = s.str();
  return text_;
}

}  // namespace tvp::test
