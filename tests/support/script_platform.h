// A platform with a scripted command line, standard input and clock, and a captured
// console; files and the folder are the real ones.
#pragma once

#include <deque>
#include <string>

#include "support/delegating_platform.h"

class ScriptPlatform : public DelegatingPlatform {
public:
  std::string Argument;            // what FirstArgument returns
  std::string Input;               // the standard input's bytes
  std::size_t InputRead = 0;       // how many of them were consumed
  std::deque<std::uint32_t> Ticks; // successive tick counts (0 once used up)
  std::string Console;             // every byte written to the console

  bool ConsoleWrite(const char* data, std::size_t size) override {
    Console.append(data, size);
    return true;
  }
  int StdinReadByte() override {
    if (InputRead >= Input.size()) return -1;
    return static_cast<unsigned char>(Input[InputRead++]);
  }
  std::uint32_t TickCount() override {
    if (Ticks.empty()) return 0;
    const std::uint32_t now = Ticks.front();
    Ticks.pop_front();
    return now;
  }
  std::string FirstArgument() override { return Argument; }
  std::string OwnPath() override { return "/nowhere/swfpull"; }
};
