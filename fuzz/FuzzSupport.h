// What the fuzz targets share: message boxes answered silently, so code under
// test that reports a problem never waits for a user.
#pragma once

#include "platform/ui/Messages.h"

namespace tvp::fuzz {

inline void SilenceMessages() {
  class TQuietMessages : public tvp::ui::TMessageService {
   public:
    tvp::ui::TModalResult Show(const tvp::ui::TMessage&) override { return tvp::ui::mrOk; }
  };
  static TQuietMessages quiet;
  static const bool installed = (tvp::ui::SetMessageService(&quiet), true);
  (void)installed;
}

}  // namespace tvp::fuzz
