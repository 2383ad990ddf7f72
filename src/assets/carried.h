// The bytes carried inside the program, fixed at build time: the yt-dlp and
// Deno executables, the update installer and the notification icon.
#pragma once

#include <cstdint>
#include <span>

namespace assets {

using CarriedBytes = std::span<const std::uint8_t>;

// Installed as the managed yt-dlp by the updater.
CarriedBytes YtDlpExecutable();
// Written out by InitDeno.
CarriedBytes DenoExecutable();
// Written out by InitZentriupdate.
CarriedBytes ZentriupdateExecutable();
// A PNG image; written out by WriteTempIconPNG.
CarriedBytes IconPNG();

// True when the build carries a real Deno. Without one it carries a stand-in
// that only says so, and yt-dlp must not be handed a script runtime.
bool CarriesDeno();

}  // namespace assets
