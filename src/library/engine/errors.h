// The engine's fixed failures, matched by identity through any wrapping.
#pragma once

#include "base/error.h"

namespace library {

// The last value every loop and worker sends on its error queue before it ends.
inline const base::Error ErrShuttingDown{"library processing is shutting down"};
// Wrapped by the metadata stage when the match pipeline rejects a video;
// the metadata worker counts it as a success.
inline const base::Error ErrRejectedByFilters{"rejected by video filters"};
// A picked video its channel's policy skipped; workers drop it silently.
inline const base::Error ErrSkippedByPolicy{"skipped by channel policy"};

// A video with no file rows: nothing to pack, nothing to clean up.
inline const base::Error ErrNoVideoFiles{"no video files found in database"};

// An upload whose event stream closed without telling how it ended.
inline const base::Error ErrUploadEndedWithoutResult{"upload ended without a result"};

// A database call of an engine built without a database.
inline const base::Error ErrLibraryDBNotInitialized{"library database is not initialized"};

// The settings New cannot do without, in the order it checks them.
inline const base::Error ErrTusServerRequired{"tus server is required"};
inline const base::Error ErrIAPIServerRequired{"iapi server is required"};
inline const base::Error ErrVessorServerRequired{"vessor server is required"};
inline const base::Error ErrDownloaderRequired{"downloader is required"};

}  // namespace library
