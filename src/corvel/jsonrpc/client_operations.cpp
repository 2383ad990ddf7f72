// The daemon operations beside the claim search: each builds its named
// parameters and decodes the reply into its record.
#include "corvel/errors/errors.h"
#include "corvel/jsonrpc/client.h"

namespace corvel::jsonrpc {

namespace {

// Takes params by value and returns it, so the caller must use the result: a bare withPage(p, 2,
// 20) would leave p without the two keys. Both numbers go in unchecked, which is why a method that
// refuses page 0 has to test it before calling here.
Params withPage(Params params, std::uint64_t page, std::uint64_t pageSize) {
  put(params, "page", page);
  put(params, "page_size", pageSize);
  return params;
}

}  // namespace

// The amount is text from caller to daemon, with no parsing or rounding on this side. A rejected
// amount or address therefore shows up only in the result of call.
base::Result<TransactionSummary> Client::AccountSend(std::optional<std::string> accountID, std::string amount,
                                                     std::string address) const {
  Params p = Params::object();
  putOrNull(p, "account_id", accountID);
  put(p, "amount", amount);
  // The key is plural, but the value is one string and not an array.
  put(p, "addresses", address);
  return call<TransactionSummary>("account_send", p);
}

// One of three methods that use "account_list". They differ only in parameters: this one sends
// paging and no filter, while the other two send a filter and no paging.
base::Result<AccountListResponse> Client::AccountList(std::uint64_t page, std::uint64_t pageSize) const {
  return call<AccountListResponse>("account_list", withPage(Params::object(), page, pageSize));
}

// No page or page_size is sent, so the caller cannot ask for a further page through this method.
base::Result<AccountListResponse> Client::AccountListForWallet(std::string walletID) const {
  Params p = Params::object();
  put(p, "wallet_id", walletID);
  return call<AccountListResponse>("account_list", p);
}

// Filters by account, yet still decodes the list response, so the caller has to take the account
// out of that list.
base::Result<AccountListResponse> Client::SingleAccountList(std::string accountID) const {
  Params p = Params::object();
  put(p, "account_id", accountID);
  return call<AccountListResponse>("account_list", p);
}

// The account id is put unconditionally, while each setting goes through putIfPresent. A new
// setting should take the same route, so that a field the caller did not set is not confused with
// a value.
base::Result<Account> Client::AccountSet(std::string accountID, const AccountSettings& settings) const {
  Params p = Params::object();
  put(p, "account_id", accountID);
  putIfPresent(p, "default", settings.Default);
  putIfPresent(p, "new_name", settings.NewName);
  putIfPresent(p, "receiving_gap", settings.ReceivingGap);
  putIfPresent(p, "receiving_max_uses", settings.ReceivingMaxUses);
  putIfPresent(p, "change_gap", settings.ChangeGap);
  putIfPresent(p, "change_max_uses", settings.ChangeMaxUses);
  return call<Account>("account_set", p);
}

// The optional account uses putOrNull, not putIfPresent as in SupportCreate. The two helpers are
// separate ways to treat a missing value, so check the daemon's handling of the key before
// swapping them.
base::Result<AccountBalanceResponse> Client::AccountBalance(std::optional<std::string> accountID) const {
  Params p = Params::object();
  putOrNull(p, "account_id", accountID);
  return call<AccountBalanceResponse>("account_balance", p);
}

// The amount is sent even when everything is true; this method does not choose between the two or
// check that they agree.
base::Result<AccountFundResponse> Client::AccountFund(std::string fromAccount, std::string toAccount,
                                                      std::string amount, std::uint64_t outputs,
                                                      bool everything) const {
  Params p = Params::object();
  put(p, "from_account", fromAccount);
  put(p, "to_account", toAccount);
  put(p, "amount", amount);
  put(p, "outputs", outputs);
  put(p, "everything", everything);
  // Fixed here and not exposed as an argument, so a caller cannot use this method to prepare a
  // transfer without asking for its broadcast.
  put(p, "broadcast", true);
  return call<AccountFundResponse>("account_fund", p);
}

// singleKey is a plain bool and is sent as true or false each time, unlike the optional flag in
// AccountAdd, which can also be left unset.
base::Result<Account> Client::AccountCreate(std::string name, bool singleKey) const {
  Params p = Params::object();
  put(p, "account_name", name);
  put(p, "single_key", singleKey);
  return call<Account>("account_create", p);
}

base::Result<Account> Client::AccountRemove(std::string accountID) const {
  Params p = Params::object();
  put(p, "account_id", accountID);
  return call<Account>("account_remove", p);
}

// The reply is decoded straight into a string, so no record type or decodeValue overload in this
// namespace's record file is involved.
base::Result<std::string> Client::AddressUnused(std::optional<std::string> accountID) const {
  Params p = Params::object();
  putOrNull(p, "account_id", accountID);
  return call<std::string>("address_unused", p);
}

base::Result<TransactionSummary> Client::TransactionShow(std::string txid) const {
  Params p = Params::object();
  put(p, "txid", txid);
  return call<TransactionSummary>("transaction_show", p);
}

base::Result<ChannelListResponse> Client::ChannelList(std::optional<std::string> accountID,
                                                      std::uint64_t page, std::uint64_t pageSize,
                                                      std::optional<std::string> walletID) const {
  // Pages count from 1. Page 0 returns the error before any parameters are built, so the daemon is
  // not contacted; page 1 is the lowest value that passes. The page size is not tested.
  if (page == 0) return base::fail(errors::Wrap(ErrPagesStartFromOne));
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  put(p, "include_protobuf", true);
  putOrNull(p, "wallet_id", walletID);
  return call<ChannelListResponse>("channel_list", p);
}

// Options are written first and the explicit arguments and fixed flags last, so name, bid and the
// two flags are the final writes to p. Keep that order when adding a parameter.
base::Result<TransactionSummary> Client::ChannelCreate(std::string name, double bid,
                                                       const ChannelCreateOptions& options) const {
  Params p = Params::object();
  putOptions(p, options);
  put(p, "name", name);
  // The double passes through bidText and is not put as a raw number, so the form of the bid is
  // decided in that one helper, which StreamCreate shares.
  put(p, "bid", bidText(bid));
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<TransactionSummary>("channel_create", p);
}

// The claim id selects the channel, and whatever is to change must come through options. There is
// no bid or name argument here, unlike in ChannelCreate.
base::Result<TransactionSummary> Client::ChannelUpdate(std::string claimID,
                                                       const ChannelUpdateOptions& options) const {
  Params p = Params::object();
  putOptions(p, options);
  put(p, "claim_id", claimID);
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<TransactionSummary>("channel_update", p);
}

base::Result<TransactionSummary> Client::StreamCreate(std::string name, std::string filePath, double bid,
                                                      const StreamCreateOptions& options) const {
  Params p = Params::object();
  putOptions(p, options);
  put(p, "name", name);
  put(p, "bid", bidText(bid));
  // The path is the one argument here that goes through putIfNotEmpty; name and bid are put
  // whatever they hold.
  putIfNotEmpty(p, "file_path", filePath);
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<TransactionSummary>("stream_create", p);
}

// The output is identified by the pair txid and nout, and both are required. The reply becomes a
// ClaimAbandonResponse, whereas ChannelAbandon takes the same arguments but yields a
// TransactionSummary, so code handling one result cannot be reused for the other.
base::Result<ClaimAbandonResponse> Client::StreamAbandon(std::string txid, std::uint64_t nout,
                                                         std::optional<std::string> accountID) const {
  Params p = Params::object();
  put(p, "txid", txid);
  put(p, "nout", nout);
  putOrNull(p, "account_id", accountID);
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<ClaimAbandonResponse>("stream_abandon", p);
}

// Takes no file path argument, unlike StreamCreate; the claim id and the options are all the
// caller supplies.
base::Result<TransactionSummary> Client::StreamUpdate(std::string claimID,
                                                      const StreamUpdateOptions& options) const {
  Params p = Params::object();
  putOptions(p, options);
  put(p, "claim_id", claimID);
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<TransactionSummary>("stream_update", p);
}

// Here nout is a required number, so 0 is an ordinary value naming the first output and not a sign
// that it is missing.
base::Result<TransactionSummary> Client::ChannelAbandon(std::string txid, std::uint64_t nout,
                                                        std::optional<std::string> accountID) const {
  Params p = Params::object();
  put(p, "txid", txid);
  put(p, "nout", nout);
  putOrNull(p, "account_id", accountID);
  put(p, "include_protobuf", true);
  put(p, "blocking", true);
  return call<TransactionSummary>("channel_abandon", p);
}

base::Result<AddressListResponse> Client::AddressList(std::optional<std::string> accountID,
                                                      std::optional<std::string> address, std::uint64_t page,
                                                      std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  // value_or("") folds two cases into one: an absent account and an empty string reach
  // putIfNotEmpty as the same value. The address filter on the next line works the same way. The
  // other listings keep the two cases apart by passing the optional itself.
  putIfNotEmpty(p, "account_id", accountID.value_or(""));
  putIfNotEmpty(p, "address", address.value_or(""));
  return call<AddressListResponse>("address_list", p);
}

base::Result<StreamListResponse> Client::StreamList(std::optional<std::string> accountID, std::uint64_t page,
                                                    std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  put(p, "include_protobuf", true);
  return call<StreamListResponse>("stream_list", p);
}

base::Result<ClaimListResponse> Client::ClaimList(std::optional<std::string> accountID, std::uint64_t page,
                                                  std::uint64_t pageSize) const {
  // Same rule as in ChannelList: page 0 fails locally with ErrPagesStartFromOne, and the check has
  // to stay ahead of withPage, which accepts 0.
  if (page == 0) return base::fail(errors::Wrap(ErrPagesStartFromOne));
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  put(p, "include_protobuf", true);
  return call<ClaimListResponse>("claim_list", p);
}

base::Result<StatusResponse> Client::Status() const {
  // Sends an empty object when there are no parameters, so call receives the same kind of value as
  // from every other method here.
  return call<StatusResponse>("status", Params::object());
}

// Account and wallet are independent filters: either, both or neither may be given, and no
// combination is refused here.
base::Result<TransactionListResponse> Client::TransactionList(std::optional<std::string> accountID,
                                                              std::optional<std::string> walletID,
                                                              std::uint64_t page,
                                                              std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  putOrNull(p, "wallet_id", walletID);
  return call<TransactionListResponse>("transaction_list", p);
}

base::Result<UTXOListResponse> Client::UTXOList(std::optional<std::string> accountID, std::uint64_t page,
                                                std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  return call<UTXOListResponse>("utxo_list", p);
}

// Success carries no data, because the decoder for UTXOReleaseResponse ignores the reply's
// content. Callers can only learn whether the call failed.
base::Result<UTXOReleaseResponse> Client::UTXORelease(std::optional<std::string> accountID) const {
  Params p = Params::object();
  putOrNull(p, "account_id", accountID);
  return call<UTXOReleaseResponse>("utxo_release", p);
}

base::Result<GetResponse> Client::Get(std::string uri) const {
  Params p = Params::object();
  put(p, "uri", uri);
  put(p, "include_protobuf", true);
  return call<GetResponse>("get", p);
}

base::Result<FileListResponse> Client::FileList(std::uint64_t page, std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  // Belongs together with the File decoder, which reads the "protobuf" member into Value. Dropping
  // this flag would stop asking for the data that field is filled from.
  put(p, "include_protobuf", true);
  return call<FileListResponse>("file_list", p);
}

base::Result<VersionResponse> Client::Version() const {
  return call<VersionResponse>("version", Params::object());
}

base::Result<ResolveResponse> Client::Resolve(std::string url) const {
  Params p = Params::object();
  // One URL is sent as a plain string under a plural key. Resolving several at once would need a
  // different argument type, not just another put.
  put(p, "urls", url);
  put(p, "include_protobuf", true);
  return call<ResolveResponse>("resolve", p);
}

// The exported channel comes back as one string that is not parsed here. ChannelImport likewise
// takes its channel data as a string and forwards it unchanged.
base::Result<std::string> Client::ChannelExport(std::string channelClaimID,
                                                std::optional<std::string> channelName,
                                                std::optional<std::string> accountID) const {
  Params p = Params::object();
  put(p, "channel_id", channelClaimID);
  putOrNull(p, "channel_name", channelName);
  putOrNull(p, "account_id", accountID);
  return call<std::string>("channel_export", p);
}

base::Result<std::string> Client::ChannelImport(std::string channelData,
                                                std::optional<std::string> walletID) const {
  Params p = Params::object();
  put(p, "channel_data", channelData);
  putOrNull(p, "wallet_id", walletID);
  return call<std::string>("channel_import", p);
}

base::Result<SupportListResponse> Client::SupportList(std::optional<std::string> accountID,
                                                      std::uint64_t page, std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  putOrNull(p, "account_id", accountID);
  return call<SupportListResponse>("support_list", p);
}

// tip has three states: true, false and unset. Testing its value instead of its presence would
// merge an explicit false with unset. The funding accounts are a vector, so emptiness takes the
// place of absence there.
base::Result<TransactionSummary> Client::SupportCreate(std::string claimID, std::string amount,
                                                       std::optional<bool> tip,
                                                       std::optional<std::string> accountID,
                                                       std::vector<std::string> fundingAccountIDs) const {
  Params p = Params::object();
  put(p, "claim_id", claimID);
  put(p, "amount", amount);
  putIfPresent(p, "tip", tip);
  putIfPresent(p, "account_id", accountID);
  putIfNotEmpty(p, "funding_account_ids", fundingAccountIDs);
  put(p, "blocking", true);
  return call<TransactionSummary>("support_create", p);
}

base::Result<TransactionSummary> Client::SupportAbandon(std::optional<std::string> claimID,
                                                        std::optional<std::string> txid,
                                                        std::optional<std::uint64_t> nout,
                                                        std::optional<std::string> accountID) const {
  // A claim id alone is enough; otherwise txid and nout must both be set. The test is for
  // presence, not value: txid with nout 0 passes, while txid without nout fails. If all three are
  // given, all are forwarded.
  if (!claimID && !(txid && nout)) {
    return base::fail(errors::Err("either claimID or txid+nout must be supplied"));
  }
  Params p = Params::object();
  putIfPresent(p, "claim_id", claimID);
  putIfPresent(p, "txid", txid);
  putIfPresent(p, "nout", nout);
  putIfPresent(p, "account_id", accountID);
  put(p, "blocking", true);
  return call<TransactionSummary>("support_abandon", p);
}

base::Result<std::vector<TransactionSummary>> Client::TxoSpend(std::optional<std::string> type,
                                                               std::optional<std::string> claimID,
                                                               std::optional<std::string> txid,
                                                               std::optional<std::string> channelID,
                                                               std::optional<std::string> name,
                                                               std::optional<std::string> accountID) const {
  // At least one selector is required, so a spend with no selector at all never reaches the
  // daemon. accountID is left out of the test on purpose of the condition: giving only an account
  // still fails. An empty string counts as supplied, since only presence is tested.
  if (!type && !claimID && !txid && !channelID && !name) {
    return base::fail(errors::Err("either txoType or claimID or channelID or name or txid must be supplied"));
  }
  Params p = Params::object();
  putIfPresent(p, "type", type);
  putIfPresent(p, "claim_id", claimID);
  putIfPresent(p, "txid", txid);
  putIfPresent(p, "channel_id", channelID);
  putIfPresent(p, "name", name);
  putIfPresent(p, "account_id", accountID);
  put(p, "blocking", true);
  put(p, "include_full_tx", true);
  // One request can yield several transactions, so the result is a vector, unlike the single
  // summary from SupportAbandon.
  return call<std::vector<TransactionSummary>>("txo_spend", p);
}

// Only the name is required. Seed, private key and public key are not checked against each other,
// so none, one or several may be sent and the daemon decides what is acceptable.
base::Result<Account> Client::AccountAdd(std::string name, std::optional<std::string> seed,
                                         std::optional<std::string> privateKey,
                                         std::optional<std::string> publicKey, std::optional<bool> singleKey,
                                         std::optional<std::string> walletID) const {
  Params p = Params::object();
  put(p, "account_name", name);
  putIfPresent(p, "seed", seed);
  putIfPresent(p, "private_key", privateKey);
  putIfPresent(p, "public_key", publicKey);
  putIfPresent(p, "single_key", singleKey);
  putIfPresent(p, "wallet_id", walletID);
  return call<Account>("account_add", p);
}

base::Result<jsonrpc::Wallet> Client::WalletCreate(std::string walletID,
                                                   const std::optional<WalletCreateOptions>& options) const {
  // Absent options become a default-constructed set, so the flag tests below need no separate
  // branch for that case.
  const WalletCreateOptions flags = options.value_or(WalletCreateOptions{});
  Params p = Params::object();
  put(p, "wallet_id", walletID);
  // The three flags are sent only when true. A false flag leaves its key out, so the daemon cannot
  // tell it from one the caller never set.
  if (flags.SkipOnStartup) put(p, "skip_on_startup", true);
  if (flags.CreateAccount) put(p, "create_account", true);
  if (flags.SingleKey) put(p, "single_key", true);
  return call<jsonrpc::Wallet>("wallet_create", p);
}

base::Result<jsonrpc::Wallet> Client::WalletAdd(std::string walletID) const {
  Params p = Params::object();
  put(p, "wallet_id", walletID);
  return call<jsonrpc::Wallet>("wallet_add", p);
}

base::Result<jsonrpc::WalletList> Client::WalletList(std::string walletID, std::uint64_t page,
                                                     std::uint64_t pageSize) const {
  Params p = withPage(Params::object(), page, pageSize);
  // Here an empty string, not an optional, stands for no particular wallet. WalletAdd and
  // WalletRemove put their id unconditionally.
  putIfNotEmpty(p, "wallet_id", walletID);
  // The jsonrpc:: qualifier is needed: inside a member function, plain WalletList would find this
  // method and not the record type.
  return call<jsonrpc::WalletList>("wallet_list", p);
}

base::Result<jsonrpc::Wallet> Client::WalletRemove(std::string walletID) const {
  Params p = Params::object();
  put(p, "wallet_id", walletID);
  return call<jsonrpc::Wallet>("wallet_remove", p);
}

}  // namespace corvel::jsonrpc
