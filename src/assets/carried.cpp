// The carried bytes themselves are in the generated carried_<name>.cpp
// objects of the build, one per file.
#include "assets/carried.h"

namespace assets {

bool CarriesDeno() { return ZS_CARRIES_DENO != 0; }

}  // namespace assets
