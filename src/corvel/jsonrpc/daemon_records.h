// Reply records of the daemon operations the program itself never calls;
// they keep the members the daemon's replies are read for.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json_members.h"
#include "corvel/jsonrpc/claim.h"
#include "corvel/jsonrpc/decimal.h"

namespace corvel::jsonrpc {

// One page of a listing.
template <typename T>
struct Paged {
  // The list decoder in decode.h fills a separate list and stores it only once complete. A null
  // entry becomes a default-constructed item, so indexes match the reply's.
  std::vector<T> Items;
  // The zero initialisers matter: a member the reply lacks leaves its field alone, so 0 can mean
  // an explicit zero or no value.
  std::uint64_t Page = 0;
  std::uint64_t PageSize = 0;
  std::uint64_t TotalPages = 0;
  std::uint64_t TotalItems = 0;
};

// The aliases below name this same type and share one decodeValue. A reply with different members
// needs its own struct, because overloads cannot tell aliases apart.
struct TransactionSummary {
  // The signed conversion takes negative numbers and whole numbers written as floats, such as
  // 12.0, but rejects 12.5.
  std::int64_t Height = 0;
  std::string Hex;
  std::vector<Claim> Inputs;
  std::vector<Claim> Outputs;
  // Amounts sent as text keep every digit; those sent as JSON numbers pass through a double and
  // can lose digits past the fifteenth.
  Decimal TotalFee;
  Decimal TotalInput;
  Decimal TotalOutput;
  std::string Txid;
};
using ClaimAbandonResponse = TransactionSummary;
using AccountFundResponse = TransactionSummary;

struct Account {
  std::string ID;
  std::string Name;
  std::string Ledger;
  bool IsDefault = false;
  Decimal Coins;
  // Unsigned fields are parsed through a signed 64-bit integer: 250 is taken, while -1, 250.0 and
  // anything above 9223372036854775807 fail.
  std::uint64_t Satoshis = 0;
  std::string PublicKey;
};
using AccountListResponse = Paged<Account>;

struct AccountBalanceResponse {
  Decimal Available;
  Decimal Reserved;
  Decimal Total;
};

struct AddressInfo {
  std::string Account;
  std::string Address;
  std::string Pubkey;
  std::uint64_t UsedTimes = 0;
};
using AddressListResponse = Paged<AddressInfo>;

using ChannelListResponse = Paged<Claim>;
using StreamListResponse = Paged<Claim>;
using ClaimListResponse = Paged<Claim>;
using UTXOListResponse = Paged<Claim>;
using SupportListResponse = Paged<Claim>;

struct TransactionListItem {
  std::string Txid;
  std::int64_t Height = 0;
  std::int64_t Confirmations = 0;
  std::int64_t Timestamp = 0;
  Decimal Value;
  Decimal Fee;
};
using TransactionListResponse = Paged<TransactionListItem>;

struct WalletStatus {
  std::int64_t Blocks = 0;
  std::int64_t BlocksBehind = 0;
  std::string BestBlockhash;
};

struct StatusResponse {
  bool IsRunning = false;
  std::string InstallationID;
  // Held by value, so a reply without this section shows as zero heights and an empty hash, not as
  // an absent status.
  WalletStatus Wallet;
};

// The daemon answers a release with nothing to read.
struct UTXOReleaseResponse {};

struct File {
  std::string ClaimID;
  std::string ClaimName;
  bool Completed = false;
  std::string DownloadPath;
  std::string FileName;
  std::string MimeType;
  std::uint64_t Nout = 0;
  std::string Outpoint;
  std::string SdHash;
  std::string Status;
  std::string StreamName;
  std::uint64_t TotalBytes = 0;
  std::string Txid;
  // Decoded from hex text for the chain that chainName() returns at that moment; a non-null value
  // that is not text is a failure.
  pb::Claim Value;  // "protobuf"
  std::uint64_t WrittenBytes = 0;
};
using GetResponse = File;
using FileListResponse = Paged<File>;

struct VersionResponse {
  std::string Build;
  std::string OSRelease;
  std::string OSSystem;
  std::string Platform;
  std::string Processor;
  std::string Version;
};

using ResolveResponse = std::map<std::string, Claim>;

struct Wallet {
  std::string ID;
  std::string Name;
};
using WalletList = Paged<Wallet>;

[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, TransactionSummary& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, Account& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path,
                                       AccountBalanceResponse& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, AddressInfo& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path,
                                       TransactionListItem& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, WalletStatus& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, StatusResponse& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path,
                                       UTXOReleaseResponse& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, File& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, VersionResponse& out);
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, Wallet& out);

// T is deduced from the out argument, so one template serves all the Paged aliases above.
template <typename T>
[[nodiscard]] base::Status decodeValue(const base::Json& v, const std::string& path, Paged<T>& out);

}  // namespace corvel::jsonrpc
