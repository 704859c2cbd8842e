/*
 * Builds small ONNX models as serialized protobuf bytes, without the ONNX or protobuf libraries.
 * Each helper returns the body of one message, and its caller embeds that with bytes_field, which
 * writes the length first, so messages are put together from the innermost outwards.
 * onnx_mask_model chooses the nodes, constants and declared input and output, and model wraps them
 * in a graph. Nodes are joined only by tensor names, so a name has to be spelt alike in every
 * node, initializer and value info that uses it.
 */
#include "testing/onnx_models.hpp"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace testing_support {
namespace {

// Protobuf wire format: varints, and length-delimited fields (wire type 2).
void varint(std::string& out, std::uint64_t v) {
  // Seven bits go out per byte, lowest first, with the top bit set on all but the last: 300
  // becomes AC 02. Zero still gives one byte.
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}
// Field number and wire type share one varint: field 1 with type 2 is 0A, while field 20 with type
// 0 is 160 and needs two bytes.
void key(std::string& out, int field, int wire) { varint(out, (static_cast<std::uint64_t>(field) << 3) | wire); }
void int_field(std::string& out, int field, std::int64_t v) {
  key(out, field, 0);
  varint(out, static_cast<std::uint64_t>(v));
}
void bytes_field(std::string& out, int field, const std::string& bytes) {
  key(out, field, 2);
  varint(out, bytes.size());
  out += bytes;
}

// ONNX element type numbers, used both in declared tensor types and as the "to" attribute of Cast.
constexpr int kFloat = 1;
constexpr int kFloat16 = 10;

// TypeProto of a tensor of `elem` with fixed dimensions.
std::string tensor_type(int elem, std::initializer_list<std::int64_t> dims) {
  std::string shape;
  // Each dimension is a message of its own, so the order of `dims` is the order of the axes.
  for (std::int64_t d : dims) {
    std::string dim;
    int_field(dim, 1, d);  // dim_value
    bytes_field(shape, 1, dim);
  }
  std::string tensor;
  int_field(tensor, 1, elem);      // elem_type
  bytes_field(tensor, 2, shape);   // shape
  std::string type;
  bytes_field(type, 1, tensor);    // tensor_type
  return type;
}

std::string value_info(const std::string& name, int elem, std::initializer_list<std::int64_t> dims) {
  std::string v;
  bytes_field(v, 1, name);
  bytes_field(v, 2, tensor_type(elem, dims));
  return v;
}

struct Attr {
  std::string name;
  std::vector<std::int64_t> ints;  // INTS when `is_list`, else INT of the first
  bool is_list = false;
};

std::string attribute(const Attr& a) {
  std::string out;
  bytes_field(out, 1, a.name);
  if (a.is_list) {
    // One key per value, the unpacked form of a repeated field.
    for (std::int64_t v : a.ints) int_field(out, 8, v);  // ints
    int_field(out, 20, 7);                                // type INTS
  } else {
    // Throws std::out_of_range when a scalar attribute holds no value.
    int_field(out, 3, a.ints.at(0));  // i
    int_field(out, 20, 2);            // type INT
  }
  return out;
}

std::string node(const std::string& op, std::initializer_list<std::string> inputs,
                 std::initializer_list<std::string> outputs, std::initializer_list<Attr> attrs = {}) {
  std::string n;
  for (const auto& i : inputs) bytes_field(n, 1, i);
  for (const auto& o : outputs) bytes_field(n, 2, o);
  // The node's name comes from its first output, as in "ReduceMean_mask", so `outputs` must not be
  // empty.
  bytes_field(n, 3, op + "_" + *outputs.begin());
  bytes_field(n, 4, op);
  for (const auto& a : attrs) bytes_field(n, 5, attribute(a));
  return n;
}

// A float initializer of the given dimensions and values (raw little-endian data).
std::string float_tensor(const std::string& name, std::initializer_list<std::int64_t> dims, const std::vector<float>& values) {
  std::string t;
  // With no dimensions the tensor is a scalar and holds one value; otherwise the product of the
  // dimensions has to equal the number of values.
  for (std::int64_t d : dims) int_field(t, 1, d);
  int_field(t, 2, kFloat);
  bytes_field(t, 8, name);
  std::string raw(values.size() * sizeof(float), '\0');
  std::memcpy(raw.data(), values.data(), raw.size());
  bytes_field(t, 9, raw);
  return t;
}

std::string model(const std::vector<std::string>& nodes, const std::vector<std::string>& initializers,
                  const std::string& input, const std::string& output) {
  std::string graph;
  for (const auto& n : nodes) bytes_field(graph, 1, n);
  bytes_field(graph, 2, "mask-model");
  for (const auto& t : initializers) bytes_field(graph, 5, t);
  bytes_field(graph, 11, input);
  bytes_field(graph, 12, output);
  std::string opset;
  bytes_field(opset, 1, "");
  // Operator set 13 still takes the axes of ReduceMean as an attribute; from 18 on they are an
  // input, and these nodes would have to change.
  int_field(opset, 2, 13);
  std::string m;
  int_field(m, 1, 8);  // ir_version
  bytes_field(m, 2, "pelmora-tests");  // producer_name
  bytes_field(m, 7, graph);
  bytes_field(m, 8, opset);
  return m;
}

// Axis 1 holds the channels, so together with kKeep {1, 3, 1024, 1024} becomes {1, 1, 1024, 1024}.
const Attr kMeanOverChannels{"axes", {1}, true};
const Attr kKeep{"keepdims", {1}, false};

}  // namespace

std::string onnx_mask_model(OnnxMaskModel kind) {
  const std::string float_input = value_info("input", kFloat, {1, 3, 1024, 1024});
  switch (kind) {
    case OnnxMaskModel::ChannelMean:
      return model({node("ReduceMean", {"input"}, {"mask"}, {kMeanOverChannels, kKeep})}, {}, float_input,
                   value_info("mask", kFloat, {1, 1, 1024, 1024}));
    // Computes (mean - 0.5) * 20, so means from 0 to 1 spread over -10 to 10; 0.75 gives 5.
    case OnnxMaskModel::Logits:
      return model({node("ReduceMean", {"input"}, {"mean"}, {kMeanOverChannels, kKeep}),
                    node("Sub", {"mean", "half"}, {"centred"}), node("Mul", {"centred", "gain"}, {"mask"})},
                   {float_tensor("half", {}, {0.5f}), float_tensor("gain", {}, {20.0f})}, float_input,
                   value_info("mask", kFloat, {1, 1, 1024, 1024}));
    // The input is widened before the mean, so the arithmetic runs in 32-bit floats.
    case OnnxMaskModel::HalfInput:
      return model({node("Cast", {"input"}, {"wide"}, {Attr{"to", {kFloat}, false}}),
                    node("ReduceMean", {"wide"}, {"mask"}, {kMeanOverChannels, kKeep})},
                   {}, value_info("input", kFloat16, {1, 3, 1024, 1024}), value_info("mask", kFloat, {1, 1, 1024, 1024}));
    // The last Cast decides the real output type, and the declared one has to agree with it.
    case OnnxMaskModel::HalfOutput:
      return model({node("ReduceMean", {"input"}, {"mean"}, {kMeanOverChannels, kKeep}),
                    node("Cast", {"mean"}, {"mask"}, {Attr{"to", {kFloat16}, false}})},
                   {}, float_input, value_info("mask", kFloat16, {1, 1, 1024, 1024}));
    // A 2 by 2 pool with stride 2 halves each side, hence 512 in the declared output.
    case OnnxMaskModel::HalfOutputSmall:
      return model({node("ReduceMean", {"input"}, {"mean"}, {kMeanOverChannels, kKeep}),
                    node("AveragePool", {"mean"}, {"pooled"}, {Attr{"kernel_shape", {2, 2}, true}, Attr{"strides", {2, 2}, true}}),
                    node("Cast", {"pooled"}, {"mask"}, {Attr{"to", {kFloat16}, false}})},
                   {}, float_input, value_info("mask", kFloat16, {1, 1, 512, 512}));
    // Without axes the mean covers the whole input and gives a scalar. Multiplied by zero and
    // added to 1000 halves, it broadcasts to 1000 values of 0.5 for any finite input.
    case OnnxMaskModel::Thousand:
      return model({node("ReduceMean", {"input"}, {"all"}, {Attr{"keepdims", {0}, false}}),
                    node("Mul", {"all", "zero"}, {"nothing"}), node("Add", {"nothing", "halves"}, {"mask"})},
                   {float_tensor("zero", {}, {0.0f}), float_tensor("halves", {1000}, std::vector<float>(1000, 0.5f))},
                   float_input, value_info("mask", kFloat, {1000}));
  }
  // Reached when `kind` matches no case; the result is an empty string.
  return {};
}

}  // namespace testing_support
