// SHA-256 as the system gives it: BCrypt on Windows, libmd (linked in) elsewhere.
#pragma once

#include <cstddef>
#include <string>

class Sha256 {
public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds bytes to the hash; allocates nothing.
  void Update(const void* data, std::size_t size);
  // The hash of every byte added, as 64 lower-case hex digits ("" should the system have
  // failed to hash). It ends the hash: a later call gives the same digest, and later
  // bytes are not added.
  std::string HexDigest();

private:
  // The system's state, kept here so that a hash needs no allocation of its own (its
  // size is checked where it is used).
  alignas(8) unsigned char state_[256];
  bool ended_ = false;
  std::string digest_;
};
