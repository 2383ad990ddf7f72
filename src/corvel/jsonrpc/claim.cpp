/*
 * Fills claim records from the daemon's JSON. Each decodeValue overload hands decodeObject a
 * callback that pairs member names with fields. Claim and its signing channel share
 * readClaimMembers, but only the outer claim goes on to read "signing_channel", which stops the
 * recursion after one level. IsContentSpecial works on the decoded value and does no decoding
 * itself.
 */
#include "corvel/jsonrpc/claim.h"

#include "corvel/jsonrpc/decode.h"

namespace corvel::jsonrpc {

// The amounts are read into strings and the trending scores into doubles, so a change of a field's
// type in the header also changes what is read here.
base::Status decodeValue(const base::Json& value, const std::string& path, Meta& out) {
  return decodeObject(value, path, [&](Members& m) {
    m.read("activation_height", out.ActivationHeight)
        .read("creation_height", out.CreationHeight)
        .read("creation_timestamp", out.CreationTimestamp)
        .read("effective_amount", out.EffectiveAmount)
        .read("expiration_height", out.ExpirationHeight)
        .read("is_controlling", out.IsControlling)
        .read("support_amount", out.SupportAmount)
        .read("trending_global", out.TrendingGlobal)
        .read("trending_group", out.TrendingGroup)
        .read("trending_local", out.TrendingLocal)
        .read("trending_mixed", out.TrendingMixed);
  });
}

base::Status decodeValue(const base::Json& value, const std::string& path, Support& out) {
  return decodeObject(value, path, [&](Members& m) {
    m.read("amount", out.Amount).read("nout", out.Nout).read("txid", out.Txid);
  });
}

base::Status decodeValue(const base::Json& value, const std::string& path, PurchaseReceipt& out) {
  return decodeObject(value, path, [&](Members& m) {
    m.read("address", out.Address)
        .read("amount", out.Amount)
        .read("claim_id", out.ClaimID)
        .read("confirmations", out.Confirmations)
        .read("height", out.Height)
        .read("nout", out.Nout)
        .read("timestamp", out.Timestamp)
        .read("txid", out.Txid)
        .read("type", out.Type);
  });
}

namespace {

// The members of a claim besides its signing channel.
void readClaimMembers(Members& m, Claim& out) {
  // A member added here is read for a claim and for its signing channel alike. Anything that can
  // itself contain a claim belongs in the Claim overload instead, or the nesting would no longer
  // be bounded.
  m.read("address", out.Address)
      .read("amount", out.Amount)
      .read("canonical_url", out.CanonicalURL)
      .read("channel_id", out.ChannelID)
      .read("claim_id", out.ClaimID)
      .read("claim_op", out.ClaimOp)
      .read("confirmations", out.Confirmations)
      .read("height", out.Height)
      .read("is_change", out.IsChange)
      .read("is_channel_signature_valid", out.IsChannelSignatureValid)
      .read("is_internal_transfer", out.IsInternalTransfer)
      .read("is_my_input", out.IsMyInput)
      .read("is_my_output", out.IsMyOutput)
      .read("is_spent", out.IsSpent)
      .read("meta", out.Meta)
      .read("name", out.Name)
      .read("normalized_name", out.NormalizedName)
      .read("nout", out.Nout)
      .read("permanent_url", out.PermanentURL)
      .read("purchase_receipt", out.PurchaseReceipt)
      .read("short_url", out.ShortURL)
      .read("timestamp", out.Timestamp)
      .read("txid", out.Txid)
      .read("type", out.Type)
      .read("protobuf", out.Value)
      .read("value_type", out.ValueType)
      .read("absolute_channel_position", out.AbsoluteChannelPosition)
      .read("channel_name", out.ChannelName)
      .read("claim_sequence", out.ClaimSequence)
      .read("decoded_claim", out.DecodedClaim)
      .read("effective_amount", out.EffectiveAmount)
      .read("has_signature", out.HasSignature)
      .read("signature_is_valid", out.SignatureIsValid)
      .read("supports", out.Supports)
      .read("valid_at_height", out.ValidAtHeight);
}

// A claim's signing channel, read one level deep: a channel signs with its
// own key, so a signing channel of the channel means nothing, and reading
// it would recurse as deep as a peer cares to nest.
struct SigningChannel {
  // Refers to the outer claim's own pointer, so decoding into this wrapper changes that claim. The
  // wrapper must not outlive the claim.
  std::shared_ptr<const Claim>& target;
};

// Gives the signing channel a type of its own, so that reading it selects this overload and not
// the one for a full Claim.
base::Status decodeValue(const base::Json& value, const std::string& path, SigningChannel& out) {
  // The target is shared and const, so the work is done on a copy: of the channel already there,
  // or of an empty claim when there is none.
  Claim channel = out.target ? *out.target : Claim{};
  auto decoded = decodeObject(value, path, [&](Members& m) { readClaimMembers(m, channel); });
  if (!decoded) return decoded;
  // Reached only after a successful decode. On failure the outer claim keeps the pointer it had,
  // and other holders of the old channel never see it change.
  out.target = std::make_shared<const Claim>(std::move(channel));
  return base::ok();
}

}  // namespace

base::Status decodeValue(const base::Json& value, const std::string& path, Claim& out) {
  return decodeObject(value, path, [&](Members& m) {
    readClaimMembers(m, out);
    // A named local, since it is passed on as the object to fill; the result reaches out through
    // its reference and needs no copying back.
    SigningChannel channel{out.SigningChannel};
    m.read("signing_channel", channel);
  });
}

// Substring match, case-sensitive: the text "art" matches the tag "party" but not "Art". An empty
// text matches every tag, while a claim without tags or an empty list gives false.
bool Claim::IsContentSpecial(const std::vector<std::string>& specialContents) const {
  for (const std::string& tag : Value.tags()) {
    for (const std::string& special : specialContents) {
      if (tag.find(special) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace corvel::jsonrpc
