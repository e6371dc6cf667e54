// Text helpers both ways in use: ASCII letter case and prefixes.
#pragma once

#include <string>

// `text` with the letters A to Z in lower case; every other byte as it is.
std::string AsciiLower(std::string text);

bool StartsWith(const std::string& text, const char* prefix);
