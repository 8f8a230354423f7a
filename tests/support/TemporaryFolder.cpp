/*
 * Claims a randomly named folder under the system temporary folder with create_directory, and
 * removes the whole tree when the object is destroyed.
 */
#include "TemporaryFolder.h"

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace TestSupport {

TemporaryFolder::TemporaryFolder(std::string_view purpose) {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The first 32-bit draw is shifted into the high half and the second is XORed into the low
    // half, giving a 64-bit token.
    const uint64_t token = (static_cast<uint64_t>(random()) << 32) ^ random();
    std::filesystem::path candidate = base / ("tarvik32-" + std::string(purpose) + "-" + std::to_string(token));
    // create_directory answers false for a folder that exists already: someone else's.
    if (std::filesystem::create_directory(candidate)) {
      path_ = std::move(candidate);
      return;
    }
  }
  // When all 100 names are taken, the constructor throws, so no object exists and the destructor
  // never runs.
  throw std::runtime_error("no temporary folder could be created in " + base.string());
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing; a folder that cannot be removed is
  // left behind.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace TestSupport
