#include "corvel/schema/registry.h"

#include <google/protobuf/stubs/logging.h>

#include <mutex>

#include "corvel/schema/legacy_pb/legacy_claim.pb.h"
#include "corvel/schema/pb/claim.pb.h"
#include "corvel/schema/pb/purchase.pb.h"
#include "corvel/schema/pb/result.pb.h"
#include "corvel/schema/pb/support.pb.h"

namespace corvel::schema {

void registerSchemas() {
  static std::once_flag once;
  std::call_once(once, [] {
    // One message per schema file pulls the file (and what it imports) in.
    (void)pb::Claim::descriptor();
    (void)pb::Outputs::descriptor();
    (void)pb::Support::descriptor();
    (void)pb::Purchase::descriptor();
    (void)legacy_pb::Claim::descriptor();
    // The runtime writes a line to standard error for every string field
    // that is not UTF-8. Claim values come from outside and a value that
    // fails one form is simply tried in the next, so those lines are noise.
    google::protobuf::SetLogHandler(nullptr);
  });
}

}  // namespace corvel::schema
