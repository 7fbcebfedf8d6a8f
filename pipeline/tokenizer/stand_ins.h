// Minimal stand-ins for the component families that are not in the tree
// yet, with the families' own signatures, so the tokenizer builds and its
// driver can be tested. Each goes as soon as its family lands.
//
// They refuse every value they do not reproduce: a file that needs more
// than an absent component is refused at load, never encoded differently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "module/error_chain.h"
#include "pipeline/definition/json_value.h"
#include "vocab-ir/seeded_hash.h"

namespace tokenizer::stand_in {

namespace normalizers {
struct Normalizer {};
runeforge::Result<Normalizer> decode_normalizer(const definition::JsonDocument&, const definition::JsonValue& value);
runeforge::Status normalize(const Normalizer&, std::string_view text, std::string& out);
}  // namespace normalizers

}  // namespace tokenizer::stand_in
