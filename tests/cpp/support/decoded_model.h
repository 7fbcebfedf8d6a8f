// A model from the text of a small definition file, for tests that write
// their models inline: the test fails (and the model is a default one) when
// the file does not decode.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "pipeline/definition/json_value.h"
#include "pipeline/models/model.h"

namespace model_support {

inline models::Model decoded(const std::string& definition) {
  auto document = definition::parse_json_document(definition);
  EXPECT_TRUE(document.ok()) << definition;
  if (!document.ok()) return {};
  auto model = models::decode_model(document.value(), *definition::find_member(document.value().root, "model"));
  EXPECT_TRUE(model.ok()) << (model.ok() ? "" : model.error().render());
  if (!model.ok()) return {};
  return std::move(model).value();
}

}  // namespace model_support
