// Tables of definition values that a component's decoder must refuse, each
// with a part of the message it must give, run through one checker.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "pipeline/definition/json_value.h"

namespace refusals {

struct Refusal {
  const char* json;     // the component's value
  const char* message;  // a part of the error text, path and position included where they matter
};

// Parses each value and checks that decode(document, root) fails, saying `message`.
template <class Decode>
void expect_refusals(std::initializer_list<Refusal> table, Decode&& decode) {
  for (const Refusal& refusal : table) {
    auto document = definition::parse_json_document(refusal.json);
    ASSERT_TRUE(document.ok()) << refusal.json;
    auto decoded = decode(document.value(), document.value().root);
    ASSERT_FALSE(decoded.ok()) << refusal.json;
    EXPECT_NE(decoded.error().render().find(refusal.message), std::string::npos)
        << decoded.error().render() << "\n  expected: " << refusal.message;
  }
}

}  // namespace refusals
