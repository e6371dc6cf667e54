/*
 * Maps a stored failure to one number and matches a movie's marker bytes.
 */
#include "UTypes.h"

#include <cstring>

int EInOutError::Code() const {
  switch (error_.Fault) {
  case IoFault::ShortRead:
    return 100;
  case IoFault::ShortWrite:
    return 101;
  case IoFault::NotOpen:
    return 103;
  case IoFault::System:
  case IoFault::None:
    break;
  }
  return error_.SystemCode;
}

bool IsMovieMarker(const unsigned char* window) {
  // The caller must have all WindowSize bytes readable at `window`.
  static const unsigned char Marker[WindowSize] = {0, 0, 0, 0, 0, 0, 0, 'F', 'W', 'S'};
  return std::memcmp(window, Marker, WindowSize) == 0;
}
