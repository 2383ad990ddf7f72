// A read-only set of files by path ("migrations/0001_initial.sql"): the
// migrations compiled into the program, or a set a test makes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace migrator {

class FileSet {
 public:
  virtual ~FileSet() = default;
  // The names of the files directly in `folder`, in name order.
  [[nodiscard]] virtual base::Result<std::vector<std::string>> list(std::string_view folder) const = 0;
  [[nodiscard]] virtual base::Result<std::string> read(std::string_view path) const = 0;
};

// Files held in memory, by path.
class MemoryFileSet final : public FileSet {
 public:
  MemoryFileSet() = default;
  explicit MemoryFileSet(std::map<std::string, std::string> files) : files_(std::move(files)) {}

  void add(std::string path, std::string content) { files_[std::move(path)] = std::move(content); }

  [[nodiscard]] base::Result<std::vector<std::string>> list(std::string_view folder) const override;
  [[nodiscard]] base::Result<std::string> read(std::string_view path) const override;

 private:
  std::map<std::string, std::string> files_;
};

}  // namespace migrator
