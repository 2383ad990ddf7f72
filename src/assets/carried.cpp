#include "assets/carried.h"

// Defined by the generated carried_*.cpp files of the build.
extern "C" {
extern const std::uint8_t zs_carried_ytdlp_begin[], zs_carried_ytdlp_end[];
extern const std::uint8_t zs_carried_deno_begin[], zs_carried_deno_end[];
extern const std::uint8_t zs_carried_zentriupdate_begin[], zs_carried_zentriupdate_end[];
extern const std::uint8_t zs_carried_icon_begin[], zs_carried_icon_end[];
}

namespace assets {

CarriedBytes YtDlpExecutable() { return {zs_carried_ytdlp_begin, zs_carried_ytdlp_end}; }
CarriedBytes DenoExecutable() { return {zs_carried_deno_begin, zs_carried_deno_end}; }
CarriedBytes ZentriupdateExecutable() { return {zs_carried_zentriupdate_begin, zs_carried_zentriupdate_end}; }
CarriedBytes IconPNG() { return {zs_carried_icon_begin, zs_carried_icon_end}; }

bool CarriesDeno() { return ZS_CARRIES_DENO != 0; }

}  // namespace assets
