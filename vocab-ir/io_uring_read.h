// The file reader's fast path: a whole file in one io_uring read, through a
// private ring made for the call and torn down before it returns.
#pragma once

#include <string>
#include <string_view>

#include "module/error_chain.h"

namespace vocab_ir {

// The file's bytes, not validated. Fails whenever the ring cannot be set up,
// the kernel refuses the read or it comes back short; its errors carry their
// own messages and never leave read_vocab_file, which reads plainly instead.
runeforge::Result<std::string> read_with_io_uring(std::string_view path);

}  // namespace vocab_ir
