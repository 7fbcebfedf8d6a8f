/*
 * Asks the host and starts a fresh budget; once stopped, it never asks again.
 */
#include "module/interrupt.h"

namespace runeforge {

bool Interrupt::poll() {
  spent_ = 0;
  if (!stopped_ && check_ != nullptr) stopped_ = check_(context_);
  return stopped_;
}

ErrorChain interrupted_error() { return ErrorChain::from_lower({Facility::Host, 0, "interrupted"}); }

}  // namespace runeforge
