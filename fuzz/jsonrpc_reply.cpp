// Replies of the ledger daemon and its proxies (JSON-RPC 2.0): the reply
// object, then its result decoded into the record of one of the calls.
// The first byte picks the call.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "corvel/jsonrpc/claim_search.h"
#include "corvel/jsonrpc/daemon_records.h"
#include "corvel/jsonrpc/decimal.h"
#include "corvel/jsonrpc/decode.h"
#include "corvel/jsonrpc/error.h"
#include "corvel/jsonrpc/transport.h"
#include "support/check.h"

namespace rpc = corvel::jsonrpc;

namespace {

// The target starts value-initialised on each call, so nothing from an earlier input can show
// through. Whether decoding succeeds is ignored, since a refused result is as acceptable here as a
// decoded one.
template <typename T>
void decodeAs(const base::Json& result) {
  T target{};
  (void)rpc::Decode(result, target);
}

void decodeResult(uint8_t call, const base::Json& result) {
  // The remainder spreads all 256 byte values over the sixteen branches: byte 18 gives 2 and
  // decodes an account list, while 15, 31 and so on reach the default and decode a plain string.
  switch (call % 16) {
    case 0:
      return decodeAs<rpc::ClaimSearchResponse>(result);
    case 1:
      return decodeAs<rpc::TransactionSummary>(result);
    case 2:
      return decodeAs<rpc::AccountListResponse>(result);
    case 3:
      return decodeAs<rpc::Account>(result);
    case 4:
      return decodeAs<rpc::AccountBalanceResponse>(result);
    case 5:
      return decodeAs<rpc::AddressListResponse>(result);
    case 6:
      return decodeAs<rpc::ChannelListResponse>(result);
    case 7:
      return decodeAs<rpc::StatusResponse>(result);
    case 8:
      return decodeAs<rpc::TransactionListResponse>(result);
    case 9:
      return decodeAs<rpc::FileListResponse>(result);
    case 10:
      return decodeAs<rpc::VersionResponse>(result);
    case 11:
      return decodeAs<rpc::ResolveResponse>(result);
    case 12:
      return decodeAs<rpc::WalletList>(result);
    case 13:
      return decodeAs<std::vector<rpc::TransactionSummary>>(result);
    case 14:
      return decodeAs<rpc::Wallet>(result);
    default:
      return decodeAs<std::string>(result);
  }
}

// Amounts are exact decimals: what reads must read back from its text.
void checkAmount(const base::Json& value) {
  // A string goes straight to the decimal parser, while a number passes through double first.
  // Objects, arrays, booleans and null become a failure, which ends the check on the next line.
  base::Result<rpc::Decimal> amount = value.is_string() ? rpc::Decimal::parse(value.get<std::string>())
                                      : value.is_number()
                                          ? rpc::Decimal::fromDouble(value.get<double>())
                                          : base::Result<rpc::Decimal>(base::fail("no amount"));
  if (!amount) return;
  auto again = rpc::Decimal::parse(amount->String());
  fuzz::require(again.has_value() && *again == *amount, "an amount reads back from its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there is no call to pick, and size - 1 would wrap round to a huge length.
  if (size < 1) return 0;
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto reply = rpc::parseReply(body);
  // Both layers are tested before the double dereference below: the parse may have failed, or it
  // may have succeeded and hold nothing.
  if (!reply || !*reply) return 0;
  const rpc::RPCResponse& response = **reply;
  // A reply that carries an error has only its error text built; its result is neither decoded nor
  // read as an amount.
  if (response.error) {
    rpc::Error daemon{response.error->code, {}, response.error->message};
    (void)daemon.toError().text();
    return 0;
  }
  decodeResult(data[0], response.result);
  // The result is tried as an amount whichever call was picked.
  checkAmount(response.result);
  return 0;
}
