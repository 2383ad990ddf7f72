// The transfer task of one upload and the progress task beside it.
#pragma once

#include <memory>

#include "async/result.h"
#include "base/context.h"
#include "base/reader.h"
#include "storage/tus_client.h"
#include "storage/tus_core.h"

namespace storage {

// Starts the transfer of `upload` from `input` (`size` bytes in all) and
// returns its event stream. The task is joined when the last reference to
// the stream goes; it is cancelled first if it is still running then.
std::shared_ptr<async::Result<std::string>> startUploadRun(const base::Context& ctx,
                                                           std::shared_ptr<detail::TusCore> core,
                                                           base::SeekableReader& input, TusUpload upload,
                                                           int64_t size);

}  // namespace storage
