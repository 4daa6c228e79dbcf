/*
 * Turns bytes into padded Base64 and back, carrying three bytes or four characters at a time
 * through one 24-bit number. The decoder's table is built at compile time from the encoder's own
 * alphabet, so the two directions cannot drift apart.
 */
#include "sys/base64.h"

#include <array>

namespace runner {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each byte's value in the alphabet, or -1.
constexpr std::array<int, 256> MakeBase64Values() {
  std::array<int, 256> values{};
  for (int& v : values) v = -1;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return values;
}

constexpr std::array<int, 256> kBase64Values = MakeBase64Values();

}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" becomes 0x4D616E, which splits into 19, 22, 5 and 46, "TWFu". Without the casts a byte
    // from 0x80 up could be sign-extended and overwrite the bits of its neighbours.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += kBase64Alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    unsigned v =
        (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kBase64Alphabet[(v >> 18) & 63];
    out += kBase64Alphabet[(v >> 12) & 63];
    out += kBase64Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> Base64Decode(const std::string& text) {
  // Empty text passes and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    // Padding is allowed for in the last group only; a "=" in an earlier one fails the table
    // lookup.
    std::size_t pad = last ? padding : 0;
    unsigned v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // A padded place adds six zero bits, so the bytes keep their positions. "TQ==" gives
      // 0x4D0000, the single byte "M"; "TR==" gives 0x4D1000, whose leftover bits are not zero,
      // and is refused.
      if (k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      int d = kBase64Values[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return std::nullopt;  // also a "=" anywhere but the end
      v = (v << 6) | static_cast<unsigned>(d);
    }
    // Only the canonical encoding counts: the bits beyond the last byte must be zero.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) return std::nullopt;
    out += static_cast<char>((v >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace runner
