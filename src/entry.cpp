#include "cli.h"
#include "main.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  SetPlatform(&NativePlatform(argc, argv));
  return OpensCommandLine() ? RunCommandLine() : RunBatch();
}
