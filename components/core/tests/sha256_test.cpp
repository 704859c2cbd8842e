#include "core/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/text.hpp"

TEST(Sha256, PiecesGiveTheDigestOfTheWhole) {
  std::string whole;
  for (int i = 0; i < 1000; ++i) whole += std::to_string(i);
  core::Sha256 h;
  for (std::size_t at = 0; at < whole.size(); at += 7) h.update(std::string_view(whole).substr(at, 7));
  EXPECT_EQ(h.finish_hex(), core::sha256_hex(whole));
  // After finishing it starts over.
  EXPECT_EQ(h.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
