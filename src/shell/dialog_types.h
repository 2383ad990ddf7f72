// What the program asks of the native dialogs.
#pragma once

#include <string>
#include <vector>

namespace shell {

enum class MessageType { info, error };

struct FileFilter {
  // "Zip Archive (*.zip)"
  std::string displayName;
  // "*.zip"; several patterns are separated by ";".
  std::string pattern;
};

struct SaveFileDialogOptions {
  std::string title;
  std::string defaultDirectory;
  std::string defaultFilename;
  std::vector<FileFilter> filters;
};

struct FolderDialogOptions {
  std::string title;
  std::string defaultDirectory;
};

}  // namespace shell
