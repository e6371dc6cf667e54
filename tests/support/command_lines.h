// Command lines and the arguments Windows programs read from them, for the splitting's
// own table and for comparing it with the system's under Windows.
#pragma once

#include <string>
#include <vector>

struct CommandLineCase {
  const char* line; // UTF-8
  std::vector<std::string> arguments;
  // Two double quotes inside a quoted part: the C runtime's reading, which
  // CommandLineToArgvW does not share.
  bool runtimeOnly = false;
};

inline const std::vector<CommandLineCase>& CommandLineCases() {
  static const std::vector<CommandLineCase> cases = {
      {"", {}},
      {"swfpull.exe", {}},
      {"swfpull.exe a b", {"a", "b"}},
      {"swfpull.exe  \t a\t\tb  ", {"a", "b"}},
      {" a b", {"a", "b"}},
      {"\"C:\\Program Files\\swfpull.exe\" -r \"My Games\"", {"-r", "My Games"}},
      {"\"C:\\swfpull.exe\"x y", {"x", "y"}},
      {"C:\\dir\\swfpull.exe \\x", {"\\x"}},
      {"\"unterminated name", {}},
      {"p \"\"", {""}},
      {"p \"\" \"\" x", {"", "", "x"}},
      {"p a\"b c\"d", {"ab cd"}},
      {"p a\\b c:\\dir\\ e\\", {"a\\b", "c:\\dir\\", "e\\"}},
      {"p \"c:\\dir\\\\\" x", {"c:\\dir\\", "x"}},
      {"p a\\\"b", {"a\"b"}},
      {"p a\\\\\\\"b", {"a\\\"b"}},
      {"p a\\\\\\\\\"b c\"", {"a\\\\b c"}},
      {"p \"a\\\"b c\"", {"a\"b c"}},
      {"p \"open to the end", {"open to the end"}},
      {"p \xe6\x97\xa5\xe6\x9c\xac.exe \"caf\xc3\xa9 \xf0\x9f\x8e\xae.exe\"",
       {"\xe6\x97\xa5\xe6\x9c\xac.exe", "caf\xc3\xa9 \xf0\x9f\x8e\xae.exe"}},
      {"p \"a\"\"b\"", {"a\"b"}, true},
      {"p \"\"\"\" x", {"\"", "x"}, true},
      {"p \"a\"\"b c\" d", {"a\"b c", "d"}, true},
  };
  return cases;
}
