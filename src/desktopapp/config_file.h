// Loading the settings file, with recovery from its backup and temporary
// copies, the first-run set-up and the normalisation of what was read.
// Saving is Config::Save (config.h).
//
// Only the process that holds the single-instance lock may write the
// settings: it calls LoadConfig. Any other process (a second instance that
// hands a link over, the logging set-up before the lock is taken) calls
// LoadConfigReadOnly.
#pragma once

#include "base/error.h"
#include "desktopapp/autostart.h"
#include "desktopapp/config.h"

namespace desktopapp {

// Reads "config.json" afresh and returns a new record.
//  - Missing: the backup, then the temporary copy, is restored when it
//    parses. Neither: a fresh installation (the earlier edition's
//    preferences migrated, a new host id, start at login turned on when no
//    earlier edition was there), saved at once; a failed save fails the load.
//  - Damaged: a backup or temporary copy that parses replaces it and is
//    returned as stored. Neither: the defaults with a new host id, not
//    saved; the damaged file is kept as "config.json.corrupt".
//  - Valid: normalised, and saved when that changed something.
// Any other read failure is returned.
[[nodiscard]] base::Result<Config> LoadConfig(Autostart& autostart);

// The same record as far as the files on disk give it, without writing
// anything: no restore, no first-run set-up (the host id stays empty when
// none is stored), no save of the normalisation.
[[nodiscard]] base::Result<Config> LoadConfigReadOnly();

}  // namespace desktopapp
