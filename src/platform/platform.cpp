#include "platform/platform.h"

namespace {
Platform* current = nullptr;
} // namespace

Platform& Sys() {
  if (current == nullptr) current = &NativePlatform(0, nullptr);
  return *current;
}

Platform* SetPlatform(Platform* platform) {
  Platform* previous = current;
  current = platform;
  return previous;
}
