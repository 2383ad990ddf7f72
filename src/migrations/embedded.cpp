#include "migrations/embedded.h"

#include <string>

#include "migrations/embedded_files.h"
#include "migrator/migrator.h"

namespace migrations {

const migrator::FileSet& embedded() {
  static const migrator::MemoryFileSet files = [] {
    migrator::MemoryFileSet set;
    for (const EmbeddedFile& file : embeddedFiles()) {
      set.add(std::string(migrator::kMigrationFolder) + "/" + std::string(file.name),
              std::string(file.content));
    }
    return set;
  }();
  return files;
}

}  // namespace migrations
