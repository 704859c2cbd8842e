#pragma once
// Small ONNX models for tests and benchmarks, written as protobuf bytes here (no Python, no model
// files): each takes one input tensor named "input" of shape 1 × 3 × 1024 × 1024 and gives one
// output named "mask".

#include <cstdint>
#include <string>

namespace testing_support {

enum class OnnxMaskModel : std::uint8_t {
  ChannelMean,      // float input; the mean of the three channels, 1 × 1 × 1024 × 1024, values in 0..1
  Logits,           // float input; (mean − 0.5) × 20: logits
  HalfInput,        // 16-bit float input, cast to float; the channel mean as 32-bit floats
  HalfOutput,       // float input; the channel mean as 16-bit floats
  HalfOutputSmall,  // float input; the mean pooled 2 × 2: 1 × 1 × 512 × 512
  Thousand,         // float input (unused); 1000 values of 0.5
};

// The model's bytes (an ONNX ModelProto, IR version 8, default domain opset 13).
std::string onnx_mask_model(OnnxMaskModel kind);

}  // namespace testing_support
