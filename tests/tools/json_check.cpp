// Parses each line of the standard input as one JSON value with nlohmann/json's own
// parser, which rejects what strict parsers reject (a lone surrogate escape, bytes that
// are no UTF-8). Exits 0 when every line parses, 1 at the first that does not.
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

int main() {
  std::string line;
  std::size_t number = 0;
  while (std::getline(std::cin, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      const nlohmann::json value = nlohmann::json::parse(line);
      (void)value;
    } catch (const nlohmann::json::exception& e) {
      std::cerr << "line " << number << ": " << e.what() << "\n";
      return 1;
    }
  }
  return 0;
}
