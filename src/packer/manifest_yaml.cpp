// The manifest's YAML form. The layout (block style, four spaces per level,
// sequence items indented under their key) is written here; yaml-cpp
// decides how each text scalar is spelled and reads documents back.
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <regex>

#include "base/time_text.h"
#include "packer/manifest.h"

namespace packer {
namespace {

// Texts that a YAML reader would take for a null, a boolean, a number or a
// time when written plain; they are written double-quoted instead.
bool readsAsAnotherType(const std::string& text) {
  static const std::regex other(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?(0|[1-9][0-9_]*)"
      "|[-+]?0[0-7_]+|0o[0-7_]+|[-+]?0x[0-9a-fA-F_]+|[-+]?0b[01_]+"
      "|[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?"
      "|[-+]?[0-9][0-9_]*[eE][-+]?[0-9]+"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt ].*)?");
  return text.empty() || std::regex_match(text, other);
}

// A plain scalar would lose them (a carriage return or a tab at its end is
// taken for white space around it); double quotes keep them as escapes.
bool hasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

std::string scalar(const std::string& text) {
  YAML::Emitter out;
  if ((readsAsAnotherType(text) && text != ".") || hasControlCharacter(text)) {
    out << YAML::DoubleQuoted << text;
  } else {
    out << text;
  }
  return out.c_str();
}

template <typename T>
T read(const YAML::Node& map, const char* key, T fallback) {
  const YAML::Node node = map[key];
  if (!node || node.IsNull()) return fallback;
  return node.as<T>();
}

}  // namespace

base::Result<std::string> Manifest::Marshal() const {
  try {
    std::string out;
    out.append("version: ").append(scalar(Version)).append("\n");
    if (!AppVersion.empty()) out.append("appVersion: ").append(scalar(AppVersion)).append("\n");
    out.append("createdAt: ")
        .append(base::formatRfc3339Local(CreatedAt, base::TimeFraction::kNanos))
        .append("\n");
    if (Files.empty()) {
      out.append("files: []\n");
      return out;
    }
    out.append("files:\n");
    for (const FileInfo& f : Files) {
      out.append("    - path: ").append(scalar(f.Path)).append("\n");
      out.append("      size: ").append(std::to_string(f.Size)).append("\n");
      out.append("      checksum: ").append(scalar(f.Checksum)).append("\n");
    }
    return out;
  } catch (const std::exception& e) {
    return base::fail(std::string("yaml: ") + e.what());
  }
}

base::Result<Manifest> UnmarshalManifest(std::string_view yaml) {
  try {
    YAML::Node root = YAML::Load(std::string(yaml));
    Manifest m;
    if (!root || root.IsNull()) return m;
    if (!root.IsMap()) return base::fail("yaml: manifest is not a mapping");
    m.Version = read<std::string>(root, "version", "");
    m.AppVersion = read<std::string>(root, "appVersion", "");
    std::string created = read<std::string>(root, "createdAt", "");
    if (!created.empty()) {
      auto t = base::parseRfc3339(created);
      if (!t) return base::fail(base::wrap(t.error(), "yaml: createdAt"));
      m.CreatedAt = t->instant;
    }
    const YAML::Node files = root["files"];
    if (files && !files.IsNull()) {
      if (!files.IsSequence()) return base::fail("yaml: files is not a sequence");
      for (const YAML::Node& entry : files) {
        if (!entry.IsMap()) return base::fail("yaml: a files entry is not a mapping");
        m.AddFile(read<std::string>(entry, "path", ""), read<int64_t>(entry, "size", 0),
                  read<std::string>(entry, "checksum", ""));
      }
    }
    return m;
  } catch (const std::exception& e) {
    return base::fail(std::string("yaml: ") + e.what());
  }
}

}  // namespace packer
