/*
 * Builds and reads error values whose contents sit in one heap block. The factories for each
 * facility only compose a description and go through from_lower, and the shape stored in the block
 * decides which text render shows and whether lower has anything to return.
 */
#include "module/error_chain.h"

#include <cstring>
#include <new>

namespace runeforge {

ErrorChain ErrorChain::from_message(std::string message) {
  return ErrorChain(std::make_unique<Links>(Links{ErrorShape::Message, std::move(message), {}}));
}

ErrorChain ErrorChain::from_lower(LowerLevelError error) {
  return ErrorChain(std::make_unique<Links>(Links{ErrorShape::LowerLevel, {}, std::move(error)}));
}

ErrorChain ErrorChain::from_errno(int os_errno) {
  // The description is a std::string, so the text is copied before another strerror call can
  // overwrite its buffer.
  return from_lower({Facility::OperatingSystem, os_errno, std::strerror(os_errno)});
}

ErrorChain ErrorChain::from_utf8(std::size_t offset) {
  return from_lower({Facility::Utf8, 0, "invalid utf-8 sequence at byte " + std::to_string(offset)});
}

ErrorChain ErrorChain::from_json(std::string_view description, std::size_t line, std::size_t column) {
  std::string text(description);
  text += " at line " + std::to_string(line) + " column " + std::to_string(column);
  return from_lower({Facility::Json, 0, std::move(text)});
}

ErrorChain ErrorChain::with_context(std::string message) && {
  // The lower-level error stays where it is; only the shape and message change. The block then
  // moves to the returned chain, leaving this one empty and not to be read.
  links_->shape = ErrorShape::Context;
  links_->message = std::move(message);
  return std::move(*this);
}

std::string_view ErrorChain::render() const {
  return links_->shape == ErrorShape::LowerLevel ? std::string_view(links_->lower.description)
                                                 : std::string_view(links_->message);
}

const LowerLevelError* ErrorChain::lower() const {
  return links_->shape == ErrorShape::Message ? nullptr : &links_->lower;
}

void fail_size_overflow() { throw std::bad_alloc(); }

std::string format_message(std::string_view pattern, std::string_view arg) {
  std::string out;
  out.reserve(pattern.size() + arg.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Scanning resumes after the placeholder in the pattern, so braces inside arg are never
    // expanded; a lone brace is copied as it is.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
      out.append(arg);
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace runeforge
