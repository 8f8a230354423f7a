// A folder of one test's own under the system's temporary folder, for the files a test must
// write. Tests write nothing into their working folder, and test runs at the same time (another
// clone's, or the memcheck run of the same program) never share a file: each folder is created
// under a fresh random name and only by the run that made it. Removed, with everything in it,
// when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace TestSupport {

class TemporaryFolder {
 public:
  // purpose becomes part of the folder's name, to tell what left it behind should a test
  // program be killed before it could clean up.
  explicit TemporaryFolder(std::string_view purpose);
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace TestSupport
