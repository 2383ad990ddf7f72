// One claim as the daemon describes it. Its value is read from the
// "protobuf" member (hex, decoded into the current claim message); the
// daemon's own "value" rendering is ignored.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/json_members.h"
#include "corvel/schema/pb/claim.pb.h"

namespace corvel::jsonrpc {

struct Meta {
  std::int64_t ActivationHeight = 0;
  std::int64_t CreationHeight = 0;
  std::int64_t CreationTimestamp = 0;
  std::string EffectiveAmount;
  std::int64_t ExpirationHeight = 0;
  bool IsControlling = false;
  std::string SupportAmount;
  double TrendingGlobal = 0;
  double TrendingGroup = 0;
  double TrendingLocal = 0;
  double TrendingMixed = 0;
};

struct Support {
  std::string Amount;
  std::uint64_t Nout = 0;
  std::string Txid;
};

struct PurchaseReceipt {
  std::string Address;
  std::string Amount;
  std::string ClaimID;
  std::int64_t Confirmations = 0;
  std::int64_t Height = 0;
  std::uint64_t Nout = 0;
  std::int64_t Timestamp = 0;
  std::string Txid;
  std::string Type;
};

// Where GetStreamSizeByMagic fetches blobs from, and for how long.
struct BlobStoreSettings {
  // Blobs are served at this address followed by their hash in lower-case hex.
  std::string baseAddress = "https://blobcache.zentri.com/blob/";
  // Bound on each of the two fetches, within the caller's Context.
  base::Duration timeout = std::chrono::seconds(60);
};

struct Claim {
  std::string Address;
  std::string Amount;
  std::string CanonicalURL;
  std::string ChannelID;
  std::string ClaimID;
  std::string ClaimOp;
  std::int64_t Confirmations = 0;
  std::int64_t Height = 0;
  bool IsChange = false;
  bool IsChannelSignatureValid = false;
  bool IsInternalTransfer = false;
  bool IsMyInput = false;
  bool IsMyOutput = false;
  bool IsSpent = false;
  jsonrpc::Meta Meta;
  std::string Name;
  std::string NormalizedName;
  std::uint64_t Nout = 0;
  std::string PermanentURL;
  std::optional<jsonrpc::PurchaseReceipt> PurchaseReceipt;
  std::string ShortURL;
  std::shared_ptr<const Claim> SigningChannel;
  std::int64_t Timestamp = 0;
  std::string Txid;
  std::string Type;
  pb::Claim Value;
  std::string ValueType;
  std::int64_t AbsoluteChannelPosition = 0;
  std::string ChannelName;
  std::int64_t ClaimSequence = 0;
  bool DecodedClaim = false;
  std::string EffectiveAmount;
  std::optional<bool> HasSignature;
  std::optional<bool> SignatureIsValid;
  std::vector<jsonrpc::Support> Supports;
  std::int64_t ValidAtHeight = 0;

  // The size in bytes of the claim's stream, from its descriptor and its
  // last content blob only.
  [[nodiscard]] base::Result<std::uint64_t> GetStreamSizeByMagic(const base::Context& ctx,
                                                                 http::Client client,
                                                                 const BlobStoreSettings& store = {}) const;

  // True when a tag of the claim's value contains one of the texts.
  bool IsContentSpecial(const std::vector<std::string>& specialContents) const;
};

[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, Meta& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, Support& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       PurchaseReceipt& out);
[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path, Claim& out);

}  // namespace corvel::jsonrpc
