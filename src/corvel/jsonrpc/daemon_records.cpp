/*
 * Turns JSON from the daemon into typed records through a set of decodeValue overloads, chosen by
 * the type of the output argument. Nearly all hand decodeObject the value, the path and a lambda,
 * which pairs JSON keys with fields of the caller's record. The data goes out through that
 * reference, while the return value carries only the status, so check the status before using the
 * record. Values are taken as read, with no totals or units worked out here.
 */
#include "corvel/jsonrpc/daemon_records.h"

#include "corvel/jsonrpc/decode.h"

namespace corvel::jsonrpc {

// The page counters are copied from the reply and not compared with the number of items. The body
// is defined in this source file, so other files can link only against the element types
// instantiated below.
template <typename T>
base::Status decodeValue(const base::Json& v, const std::string& path, Paged<T>& out) {
  // The lambda borrows out by reference, so it must run before this function returns and must not
  // be stored.
  return decodeObject(v, path, [&](Members& m) {
    m.read("items", out.Items)
        .read("page", out.Page)
        .read("page_size", out.PageSize)
        .read("total_pages", out.TotalPages)
        .read("total_items", out.TotalItems);
  });
}

// A new paged element type needs its own line here, or its users fail at link time. List each type
// once, even if several responses share it, because a repeated explicit instantiation is an error.
template base::Status decodeValue(const base::Json&, const std::string&, Paged<Claim>&);
template base::Status decodeValue(const base::Json&, const std::string&, Paged<Account>&);
template base::Status decodeValue(const base::Json&, const std::string&, Paged<AddressInfo>&);
template base::Status decodeValue(const base::Json&, const std::string&, Paged<TransactionListItem>&);
template base::Status decodeValue(const base::Json&, const std::string&, Paged<File>&);
template base::Status decodeValue(const base::Json&, const std::string&, Paged<Wallet>&);

// Shared by many operations, among them account_send, stream_update and support_create, and used
// for the elements of the txo_spend result. Changing a key here affects them all.
base::Status decodeValue(const base::Json& v, const std::string& path, TransactionSummary& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("height", out.Height)
        .read("hex", out.Hex)
        .read("inputs", out.Inputs)
        .read("outputs", out.Outputs)
        .read("total_fee", out.TotalFee)
        .read("total_input", out.TotalInput)
        .read("total_output", out.TotalOutput)
        .read("txid", out.Txid);
  });
}

// Serves single-account replies such as account_create as well as account lists. Coins and
// satoshis are read as separate members; neither is computed from the other.
base::Status decodeValue(const base::Json& v, const std::string& path, Account& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("id", out.ID)
        .read("name", out.Name)
        .read("ledger", out.Ledger)
        .read("is_default", out.IsDefault)
        .read("coins", out.Coins)
        .read("satoshis", out.Satoshis)
        .read("public_key", out.PublicKey);
  });
}

// The total is read from the reply, not added up from available and reserved, so the three may not
// be assumed to agree.
base::Status decodeValue(const base::Json& v, const std::string& path, AccountBalanceResponse& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("available", out.Available).read("reserved", out.Reserved).read("total", out.Total);
  });
}

base::Status decodeValue(const base::Json& v, const std::string& path, AddressInfo& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("account", out.Account)
        .read("address", out.Address)
        .read("pubkey", out.Pubkey)
        .read("used_times", out.UsedTimes);
  });
}

base::Status decodeValue(const base::Json& v, const std::string& path, TransactionListItem& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("txid", out.Txid)
        .read("height", out.Height)
        .read("confirmations", out.Confirmations)
        .read("timestamp", out.Timestamp)
        .read("value", out.Value)
        .read("fee", out.Fee);
  });
}

// Covers only the wallet part of a status reply; the outer members are handled by the
// StatusResponse overload.
base::Status decodeValue(const base::Json& v, const std::string& path, WalletStatus& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("blocks", out.Blocks)
        .read("blocks_behind", out.BlocksBehind)
        .read("best_blockhash", out.BestBlockhash);
  });
}

base::Status decodeValue(const base::Json& v, const std::string& path, StatusResponse& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("is_running", out.IsRunning)
        .read("installation_id", out.InstallationID)
        .read("wallet", out.Wallet);
  });
}

// Leaves its arguments unnamed because it uses none of them: a reply of any shape, even null,
// gives success and the record stays untouched.
base::Status decodeValue(const base::Json&, const std::string&, UTXOReleaseResponse&) { return base::ok(); }

base::Status decodeValue(const base::Json& v, const std::string& path, File& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("claim_id", out.ClaimID)
        .read("claim_name", out.ClaimName)
        .read("completed", out.Completed)
        .read("download_path", out.DownloadPath)
        .read("file_name", out.FileName)
        .read("mime_type", out.MimeType)
        .read("nout", out.Nout)
        .read("outpoint", out.Outpoint)
        .read("sd_hash", out.SdHash)
        .read("status", out.Status)
        .read("stream_name", out.StreamName)
        .read("total_bytes", out.TotalBytes)
        .read("txid", out.Txid)
        .read("protobuf", out.Value)
        .read("written_bytes", out.WrittenBytes);
  });
}

base::Status decodeValue(const base::Json& v, const std::string& path, VersionResponse& out) {
  return decodeObject(v, path, [&](Members& m) {
    m.read("build", out.Build)
        .read("os_release", out.OSRelease)
        .read("os_system", out.OSSystem)
        .read("platform", out.Platform)
        .read("processor", out.Processor)
        .read("version", out.Version);
  });
}

// Used for the single-wallet replies of wallet_create, wallet_add and wallet_remove, and for the
// items of a paged wallet list.
base::Status decodeValue(const base::Json& v, const std::string& path, Wallet& out) {
  return decodeObject(v, path, [&](Members& m) { m.read("id", out.ID).read("name", out.Name); });
}

}  // namespace corvel::jsonrpc
