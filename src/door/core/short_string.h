// The door's texts are short strings: at most 255 characters of code page 437.
#pragma once
#include <string>

namespace door {

constexpr std::size_t kShortStringMax = 255;

// Cuts a text to a short string's 255 characters.
inline std::string ShortString(std::string s) {
  if (s.size() > kShortStringMax) s.resize(kShortStringMax);
  return s;
}

}  // namespace door
