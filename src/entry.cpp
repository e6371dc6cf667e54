// The process's entry: the first argument picks the way in.
#include "cli.h"
#include "folder_run.h"
#include "platform.h"

int main(int argc, char** argv) {
  SetPlatform(&NativePlatform(argc, argv));
  if (IsFolderRunArgument(FolderRunCalls().FirstArgument())) return RunBatch();
  return OpensCommandLine(Process().Arguments()) ? RunCommandLine() : RunBatch();
}
