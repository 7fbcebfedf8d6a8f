// The component families the tokenizer assembles.
#pragma once

#include "pipeline/decoders/decoder.h"
#include "pipeline/models/model.h"
#include "pipeline/normalizers/normalizer.h"
#include "pipeline/post-processors/post_processor.h"
#include "pipeline/pre-tokenizers/pre_tokenizer.h"
