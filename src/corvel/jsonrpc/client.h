// The ledger daemon's JSON-RPC client: one operation per daemon method, each
// building its named parameters, calling the method and decoding the result
// into a typed record.
//
// After NewClient and SetRPCTimeout a Client is only read, and serves any
// number of threads at once. Nothing here retries; every failure returns:
// transport failures with the transport's text, daemon failures as an Error
// record ("Error in daemon: ..."), decoding failures in the ledger library's
// error form, and argument checks before any call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "corvel/jsonrpc/claim_search.h"
#include "corvel/jsonrpc/daemon_records.h"
#include "corvel/jsonrpc/decode.h"
#include "corvel/jsonrpc/options.h"
#include "corvel/jsonrpc/transport.h"

namespace corvel::jsonrpc {

// The daemon on the local machine, used when a client is made without an
// address.
inline constexpr std::string_view kLocalDaemonAddress = "http://localhost:5279/";

// Inline, so the source files that include this header share one object. Page numbers are
// unsigned, which leaves 0 as the one value the text rules out.
inline const base::Error ErrPagesStartFromOne{"pages start from 1"};

// WalletCreate takes this as an optional, so no options at all and options with three false flags
// are different arguments. The flags themselves cannot say "not given".
struct WalletCreateOptions {
  bool SkipOnStartup = false;
  bool CreateAccount = false;
  bool SingleKey = false;
};

// Each setting tells "not given" from a real value: ReceivingGap holding 0 differs from an empty
// one, as Default holding false does. Setting just NewName leaves the other five empty.
struct AccountSettings {
  std::optional<bool> Default;
  std::optional<std::string> NewName;
  std::optional<std::uint64_t> ReceivingGap;
  std::optional<std::uint64_t> ReceivingMaxUses;
  std::optional<std::uint64_t> ChangeGap;
  std::optional<std::uint64_t> ChangeMaxUses;
};

// The constructor is private, so a new client comes from NewClient. ClaimSearch shows the path of
// an operation: build the parameters, go through call<T> and callNoDecode to the transport, then
// decode the result into the return type.
class Client {
 public:
  // The address the client was made with.
  const std::string& address() const { return address_; }

  // A new transport for the same address whose HTTP client gives up on a
  // request after `timeout`. Call it before the client is shared.
  void SetRPCTimeout(base::Duration timeout);

  // The ledger library's own diagnostic log, where each call leaves a debug
  // trace (secrets masked). By default nothing is written.
  void SetDiagnosticLog(base::log::Logger log) { log_ = std::move(log); }

  // Copies the arguments, sends "no_totals" and "include_protobuf" as true
  // where they are absent, and calls "claim_search".
  [[nodiscard]] base::Result<ClaimSearchResponse> ClaimSearch(ClaimSearchArgs args) const;
  // The same search, ended early when `ctx` ends.
  [[nodiscard]] base::Result<ClaimSearchResponse> ClaimSearch(const base::Context& ctx,
                                                              ClaimSearchArgs args) const;

  // From here on the operations take no Context, so a caller cannot end one early; SetRPCTimeout
  // is the way to bound them. The amount comes before the address and both are strings, so
  // swapping them still compiles.
  [[nodiscard]] base::Result<TransactionSummary> AccountSend(std::optional<std::string> accountID,
                                                             std::string amount, std::string address) const;
  // The page comes first, then its size. Both have the same integer type, here and in the other
  // paged lists, so a swap is not caught.
  [[nodiscard]] base::Result<AccountListResponse> AccountList(std::uint64_t page,
                                                              std::uint64_t pageSize) const;
  // Takes a wallet id where SingleAccountList takes an account id. The types are equal, so only
  // the method name tells them apart.
  [[nodiscard]] base::Result<AccountListResponse> AccountListForWallet(std::string walletID) const;
  [[nodiscard]] base::Result<AccountListResponse> SingleAccountList(std::string accountID) const;
  // A default-made settings object is accepted and has nothing set.
  [[nodiscard]] base::Result<Account> AccountSet(std::string accountID,
                                                 const AccountSettings& settings) const;
  // std::nullopt means that no account is named, which is not the same argument as an empty
  // string.
  [[nodiscard]] base::Result<AccountBalanceResponse> AccountBalance(
      std::optional<std::string> accountID) const;
  // The source account comes first and the target second, both plain strings. The signature asks
  // for an amount even when everything is true.
  [[nodiscard]] base::Result<AccountFundResponse> AccountFund(std::string fromAccount, std::string toAccount,
                                                              std::string amount, std::uint64_t outputs,
                                                              bool everything) const;
  // singleKey must be decided here; AccountAdd takes it as an optional.
  [[nodiscard]] base::Result<Account> AccountCreate(std::string name, bool singleKey) const;
  [[nodiscard]] base::Result<Account> AccountRemove(std::string accountID) const;
  [[nodiscard]] base::Result<std::string> AddressUnused(std::optional<std::string> accountID) const;
  [[nodiscard]] base::Result<TransactionSummary> TransactionShow(std::string txid) const;
  // The account leads and the wallet comes last, after the paging arguments. Both are optional
  // strings, so one can be passed in the other's place unnoticed.
  [[nodiscard]] base::Result<ChannelListResponse> ChannelList(std::optional<std::string> accountID,
                                                              std::uint64_t page, std::uint64_t pageSize,
                                                              std::optional<std::string> walletID) const;
  // The bid is a double, while AccountSend and SupportCreate take their amounts as text. A double
  // holds 0.1 only approximately, so code that turns a bid into text has to settle the rounding.
  [[nodiscard]] base::Result<TransactionSummary> ChannelCreate(std::string name, double bid,
                                                               const ChannelCreateOptions& options) const;
  // Finds the channel by claim id, not by name, and has no bid parameter.
  [[nodiscard]] base::Result<TransactionSummary> ChannelUpdate(std::string claimID,
                                                               const ChannelUpdateOptions& options) const;
  [[nodiscard]] base::Result<TransactionSummary> StreamCreate(std::string name, std::string filePath,
                                                              double bid,
                                                              const StreamCreateOptions& options) const;
  // The output is named by transaction id and index together. The index is a plain number, so 0
  // means the first output and cannot mean "none". The result type differs from that of
  // ChannelAbandon.
  [[nodiscard]] base::Result<ClaimAbandonResponse> StreamAbandon(std::string txid, std::uint64_t nout,
                                                                 std::optional<std::string> accountID) const;
  [[nodiscard]] base::Result<TransactionSummary> StreamUpdate(std::string claimID,
                                                              const StreamUpdateOptions& options) const;
  [[nodiscard]] base::Result<TransactionSummary> ChannelAbandon(std::string txid, std::uint64_t nout,
                                                                std::optional<std::string> accountID) const;
  // Two optional strings lead, the account before the address; to filter by address alone, pass
  // std::nullopt first.
  [[nodiscard]] base::Result<AddressListResponse> AddressList(std::optional<std::string> accountID,
                                                              std::optional<std::string> address,
                                                              std::uint64_t page,
                                                              std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<StreamListResponse> StreamList(std::optional<std::string> accountID,
                                                            std::uint64_t page, std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<ClaimListResponse> ClaimList(std::optional<std::string> accountID,
                                                          std::uint64_t page, std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<StatusResponse> Status() const;
  [[nodiscard]] base::Result<TransactionListResponse> TransactionList(std::optional<std::string> accountID,
                                                                      std::optional<std::string> walletID,
                                                                      std::uint64_t page,
                                                                      std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<UTXOListResponse> UTXOList(std::optional<std::string> accountID,
                                                        std::uint64_t page, std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<UTXOReleaseResponse> UTXORelease(std::optional<std::string> accountID) const;
  [[nodiscard]] base::Result<GetResponse> Get(std::string uri) const;
  [[nodiscard]] base::Result<FileListResponse> FileList(std::uint64_t page, std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<VersionResponse> Version() const;
  [[nodiscard]] base::Result<ResolveResponse> Resolve(std::string url) const;
  [[nodiscard]] base::Result<std::string> ChannelExport(std::string channelClaimID,
                                                        std::optional<std::string> channelName,
                                                        std::optional<std::string> accountID) const;
  [[nodiscard]] base::Result<std::string> ChannelImport(std::string channelData,
                                                        std::optional<std::string> walletID) const;
  [[nodiscard]] base::Result<SupportListResponse> SupportList(std::optional<std::string> accountID,
                                                              std::uint64_t page,
                                                              std::uint64_t pageSize) const;
  // tip has three states: absent, true and false. Having no funding accounts is expressed by an
  // empty vector, not by std::nullopt as for the lists in ClaimSearchArgs.
  [[nodiscard]] base::Result<TransactionSummary> SupportCreate(
      std::string claimID, std::string amount, std::optional<bool> tip, std::optional<std::string> accountID,
      std::vector<std::string> fundingAccountIDs) const;
  // Every selector is optional, so the compiler accepts a call that names nothing. Unlike in
  // StreamAbandon, an absent nout can be told from output 0.
  [[nodiscard]] base::Result<TransactionSummary> SupportAbandon(std::optional<std::string> claimID,
                                                                std::optional<std::string> txid,
                                                                std::optional<std::uint64_t> nout,
                                                                std::optional<std::string> accountID) const;
  // Six optional strings in a row: an argument moved by one place still compiles, so check the
  // order at each call. The result is a list, as one call can report several transactions.
  [[nodiscard]] base::Result<std::vector<TransactionSummary>> TxoSpend(
      std::optional<std::string> type, std::optional<std::string> claimID, std::optional<std::string> txid,
      std::optional<std::string> channelID, std::optional<std::string> name,
      std::optional<std::string> accountID) const;
  // The seed and the private key are secrets. Keep them out of messages and errors; callNoDecode
  // logs parameters only in the form debugParams gives them.
  [[nodiscard]] base::Result<Account> AccountAdd(std::string name, std::optional<std::string> seed,
                                                 std::optional<std::string> privateKey,
                                                 std::optional<std::string> publicKey,
                                                 std::optional<bool> singleKey,
                                                 std::optional<std::string> walletID) const;
  [[nodiscard]] base::Result<jsonrpc::Wallet> WalletCreate(
      std::string walletID, const std::optional<WalletCreateOptions>& options) const;
  [[nodiscard]] base::Result<jsonrpc::Wallet> WalletAdd(std::string walletID) const;
  // The result type is qualified because inside the class the plain name WalletList means this
  // method.
  [[nodiscard]] base::Result<jsonrpc::WalletList> WalletList(std::string walletID, std::uint64_t page,
                                                             std::uint64_t pageSize) const;
  [[nodiscard]] base::Result<jsonrpc::Wallet> WalletRemove(std::string walletID) const;

 private:
  // Lets NewClient reach the private constructor. The default address stands on the later
  // declaration, because a friend declaration that is not a definition may not carry default
  // arguments.
  friend Client NewClient(std::string_view address, std::string_view localDaemonAddress);
  // conn must have been made for the same address, as NewClient does; SetRPCTimeout later rebuilds
  // the transport from address_ alone.
  Client(std::string address, Transport conn) : conn_(std::move(conn)), address_(std::move(address)) {}

  // The reply's result as a generic value (null when absent).
  [[nodiscard]] base::Result<base::Json> callNoDecode(const base::Context& ctx, std::string_view method,
                                                      const Params& params) const;

  // Runs under the background context, so nothing but the HTTP client's own time-out can cut the
  // call short.
  template <typename T>
  [[nodiscard]] base::Result<T> call(std::string_view method, const Params& params) const {
    return call<T>(base::Context::background(), method, params);
  }

  // T must be default-constructible and known to Decode. Transport and daemon errors pass through
  // as callNoDecode made them, and a failed decode returns its error, never a half-filled T.
  template <typename T>
  [[nodiscard]] base::Result<T> call(const base::Context& ctx, std::string_view method,
                                     const Params& params) const {
    auto result = callNoDecode(ctx, method, params);
    if (!result) return base::fail(result.error());
    // The braces matter for a scalar T, which would otherwise start with an indeterminate value.
    T target{};
    if (auto decoded = Decode(*result, target); !decoded) return base::fail(decoded.error());
    return target;
  }

  // Replaced as a whole by SetRPCTimeout and not guarded by a lock.
  Transport conn_;
  // Kept beside the transport so that a new one can be made for the same endpoint. When NewClient
  // was given an empty address, this holds the local daemon's.
  std::string address_;
  // SetDiagnosticLog assigns this without a lock too, so set it before other threads use the
  // client.
  base::log::Logger log_;
};

// A client for `address`; an empty address means `localDaemonAddress`. The
// transport's HTTP client has no total time-out.
Client NewClient(std::string_view address, std::string_view localDaemonAddress = kLocalDaemonAddress);

}  // namespace corvel::jsonrpc
