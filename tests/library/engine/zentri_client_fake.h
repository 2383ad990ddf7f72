// The ledger's claim searches answered from a table, for engine tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "library/dedup/zentri_client.h"

namespace library {

// Claim searches answered from a table; an unknown claim exists. The
// claim listings find nothing.
class FakeZentriClient final : public ZentriClient {
 public:
  void answer(const std::string& claimID, base::Result<bool> abandoned) {
    std::lock_guard lock(mu_);
    answers_.insert_or_assign(claimID, std::move(abandoned));
  }
  ClaimFetch FetchChannelClaims(const base::Context&, const std::string&) const override { return {}; }
  ClaimFetch FetchClaimsByIDs(const base::Context&, const std::vector<std::string>&) const override {
    return {};
  }
  base::Result<bool> IsClaimAbandoned(const base::Context&, const std::string& claimID) const override {
    std::lock_guard lock(mu_);
    asked_.push_back(claimID);
    auto it = answers_.find(claimID);
    return it == answers_.end() ? base::Result<bool>(false) : it->second;
  }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, base::Result<bool>> answers_;
  mutable std::vector<std::string> asked_;
};

}  // namespace library
