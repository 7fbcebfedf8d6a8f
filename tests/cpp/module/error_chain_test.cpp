// The error value: rendering shows the outermost message only, the wrapped
// error is kept as the facility gave it, and sizes past the 32-bit indices
// fail like exhausted memory.
#include "module/error_chain.h"

#include <cerrno>
#include <new>

#include <gtest/gtest.h>

namespace {

using runeforge::ErrorChain;
using runeforge::ErrorShape;
using runeforge::Facility;

TEST(ErrorChain, RendersTheOutermostLinkOnly) {
  const ErrorChain message = ErrorChain::from_message("unknown token: \"x\"");
  EXPECT_EQ(message.shape(), ErrorShape::Message);
  EXPECT_EQ(message.render(), "unknown token: \"x\"");
  EXPECT_EQ(message.lower(), nullptr);

  const ErrorChain lower = ErrorChain::from_errno(ENOENT);
  EXPECT_EQ(lower.shape(), ErrorShape::LowerLevel);
  // With no context on top, the wrapped error is itself the outermost link, so render gives its
  // description. The expected text comes from lower() because the system's wording for ENOENT
  // differs between platforms.
  EXPECT_EQ(lower.render(), lower.lower()->description);

  const ErrorChain context = ErrorChain::from_errno(ENOENT).with_context("failed to read file `a`");
  EXPECT_EQ(context.shape(), ErrorShape::Context);
  EXPECT_EQ(context.render(), "failed to read file `a`");
  ASSERT_NE(context.lower(), nullptr);
  EXPECT_EQ(context.lower()->facility, Facility::OperatingSystem);
  EXPECT_EQ(context.lower()->os_errno, ENOENT);
}

TEST(ErrorChain, KeepsEveryByteOfAMessage) {
  // The length is given because the plain char* constructor would stop at the NUL after `a`.
  const std::string path("a\0b`", 4);
  const ErrorChain error =
      ErrorChain::from_json("expected value", 3, 5).with_context(runeforge::format_message("x `{}` y", path));
  // The path's own backtick stays unescaped beside the template's closing one: x, space, `, a,
  // NUL, b, `, `, space, y make 10 bytes.
  EXPECT_EQ(error.render(), std::string("x `a\0b`` y", 10));
  EXPECT_EQ(error.lower()->description, "expected value at line 3 column 5");
}

TEST(ErrorChain, IndicesPastTheirLimitFailAsExhaustedMemory) {
  EXPECT_EQ(runeforge::narrow_index(0xfffffffeu), 0xfffffffeu);
  EXPECT_THROW(runeforge::narrow_index(0xffffffffu), std::bad_alloc);
  // 2^32 cut to 32 bits would be 0, so the check has to see the 64-bit value.
  EXPECT_THROW(runeforge::narrow_index(std::uint64_t{1} << 32), std::bad_alloc);
  // The limit is exclusive: with a limit of 100, the value 100 already fails.
  EXPECT_THROW(runeforge::narrow_index(100, 100), std::bad_alloc);
}

}  // namespace
