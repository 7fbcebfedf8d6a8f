// Reads a whole definition file and checks that it is UTF-8.
//
// The fast path (io_uring_read.h) reads the file with one request through a
// private io_uring ring made for the call; any failure of it is discarded and
// the file is read again with plain read calls. Nothing (descriptor, ring, mapping, buffer)
// outlives a call.
#pragma once

#include <string>
#include <string_view>

#include "module/error_chain.h"

namespace vocab_ir {

// Test seam: Fail makes the fast path fail at once, so the plain read is used.
enum class FastPath : bool { Try, Fail };

// The file's text, validated as UTF-8 (a byte-order mark is kept). Errors:
// "failed to read file `{}`" (the path as given) around the operating-system
// error, or "vocab file is not valid UTF-8" around the UTF-8 error.
runeforge::Result<std::string> read_vocab_file(std::string_view path, FastPath fast_path = FastPath::Try);

// Plain whole-file read: the file's bytes or the operating-system error.
runeforge::Result<std::string> read_plain(std::string_view path);

}  // namespace vocab_ir
