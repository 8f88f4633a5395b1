// Catches what the program writes to its standard error (file descriptor 2,
// so the libraries' own prints too) for the length of a scope.
#pragma once

#include <string>

namespace tvp::test {

class TStderrCapture {
 public:
  TStderrCapture();
  ~TStderrCapture();
  TStderrCapture(const TStderrCapture&) = delete;
  TStderrCapture& operator=(const TStderrCapture&) = delete;
  // False when standard error could not be redirected.
  bool Ok() const { return ok_; }
  // Ends the capture (once) and returns what was written.
  std::string Finish();

 private:
  bool ok_ = false;
  int saved_ = -1;
  std::string path_;
  std::string text_;
};

}  // namespace tvp::test
