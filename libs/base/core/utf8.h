// UTF-8 decoding and encoding with the replacement rules configuration text needs:
// every invalid byte decodes on its own to U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace base::utf8 {

inline constexpr char32_t kRuneError = 0xFFFD;
inline constexpr char32_t kMaxRune = 0x10FFFF;

struct Decoded {
  char32_t rune;
  int size;  // bytes consumed; 1 for an invalid byte, 0 only for empty input
};

// Decodes the first rune of `s`; an invalid or truncated sequence gives
// {U+FFFD, 1}, empty input {U+FFFD, 0}.
Decoded DecodeRune(std::string_view s);
// Decodes the last rune of `s` with the same rules.
Decoded DecodeLastRune(std::string_view s);
// Appends the UTF-8 form of `r` (U+FFFD for surrogates and values above U+10FFFF).
void AppendRune(std::string& out, char32_t r);
std::string EncodeRune(char32_t r);
bool Valid(std::string_view s);
bool ValidRune(char32_t r);
size_t RuneCount(std::string_view s);
// `s` with every invalid byte replaced by U+FFFD.
std::string ToValid(std::string_view s);
std::u32string ToRunes(std::string_view s);
std::string FromRunes(std::u32string_view runes);

}  // namespace base::utf8
