// Pieces of the POSIX platform that its tests reach directly.
#pragma once

// Whether FileCreateTemp makes an unnamed file where the file system can (it does unless
// told otherwise). The tests turn it off to take the named way, which file systems
// without unnamed files take.
void SetUnnamedTemporaryFiles(bool allowed);
