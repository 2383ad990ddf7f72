/*
 * Reads the JSON bytes of a claim into a struct by way of a table of fields. Each Unmarshal builds
 * a table pairing keys with readers bound to the struct's members; readClaim parses the bytes, and
 * readObject calls the matching reader for each known member, with nested objects going through
 * readObject again under tables of their own. The version is compared after all members are read,
 * so a type error is reported ahead of a wrong version. Values are stored as they are met: a
 * failed call can leave the struct partly filled, and a reused struct keeps members the new text
 * does not mention.
 */
#include "corvel/schema/stake/legacy_json.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json_parse.h"
#include "corvel/errors/errors.h"

namespace corvel::stake {

namespace {

using Json = nlohmann::ordered_json;

// The key is a view and the reader holds a reference to its target, so a table must not outlive
// the struct it fills. The keys used here are string literals.
struct Field {
  std::string_view key;
  std::function<base::Status(const Json&)> read;
};

bool equalFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds ASCII letters only and ignores the locale; other bytes must be equal.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The exact pass covers the whole table before folding is tried, so an exact key wins even over an
// earlier entry that differs only in case. A null result tells readObject to skip the member.
const Field* findField(const std::vector<Field>& fields, std::string_view key) {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  for (const Field& f : fields) {
    if (equalFoldAscii(f.key, key)) return &f;
  }
  return nullptr;
}

base::Error typeError(std::string_view key, std::string_view expected, const Json& value) {
  return errors::Err("json: member \"{}\" expects {}, got {}", key, expected, value.type_name());
}

// Members of an object in text order: later keys overwrite earlier ones.
base::Status readObject(const Json& value, std::string_view key, const std::vector<Field>& fields) {
  // Covers a top-level null and "sources": null, leaving the targets as they were. The fee readers
  // deal with null before they get here.
  if (value.is_null()) return base::ok();
  if (!value.is_object()) return base::fail(typeError(key, "an object", value));
  // With {"title":"a","Title":"b"} both members reach the same reader and "b" stays. The first
  // member that fails ends the walk, and those after it are not read.
  for (const auto& [name, member] : value.items()) {
    const Field* field = findField(fields, name);
    if (field == nullptr) continue;
    if (auto read = field->read(member); !read) return read;
  }
  return base::ok();
}

// Null leaves the target untouched instead of clearing it: {"title":"a","Title":null} keeps "a".
Field text(std::string_view key, std::string& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) return base::ok();
            if (!v.is_string()) return base::fail(typeError(key, "text", v));
            out = v.get<std::string>();
            return base::ok();
          }};
}

// Null clears the target, unlike in text: {"thumbnail":"a","Thumbnail":null} ends with no value.
// An empty string is a value and stays distinct from a missing one.
Field optionalText(std::string_view key, std::optional<std::string>& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) {
              out.reset();
              return base::ok();
            }
            if (!v.is_string()) return base::fail(typeError(key, "text", v));
            out = v.get<std::string>();
            return base::ok();
          }};
}

Field boolean(std::string_view key, bool& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) return base::ok();
            if (!v.is_boolean()) return base::fail(typeError(key, "a boolean", v));
            out = v.get<bool>();
            return base::ok();
          }};
}

Field optionalInteger(std::string_view key, std::optional<std::int64_t>& out) {
  return {
      key, [key, &out](const Json& v) -> base::Status {
        if (v.is_null()) {
          out.reset();
          return base::ok();
        }
        // nlohmann stores an integer written without a minus sign as unsigned, so -7 is taken here
        // and 7 by the next branch.
        if (v.is_number_integer() && !v.is_number_unsigned()) {
          out = v.get<std::int64_t>();
          return base::ok();
        }
        // 9223372036854775807 is the largest value accepted; one more fails. So does 1.0, which is
        // parsed as a floating-point number.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
          out = static_cast<std::int64_t>(v.get<std::uint64_t>());
          return base::ok();
        }
        return base::fail(typeError(key, "an integer in range", v));
      }};
}

// A float32 member; values that round beyond the float range fail.
Field float32(std::string_view key, float& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) return base::ok();
            if (!v.is_number()) return base::fail(typeError(key, "a number", v));
            double d = v.get<double>();
            constexpr double kFirstOverflow = 0x1.ffffffp+127;  // halfway between FLT_MAX and 2^128
            // The bound itself fails because a tie would round to infinity. 3.4028235e38 lies a
            // little above FLT_MAX but below the bound and is accepted as FLT_MAX, while 3.5e38 is
            // refused. The test has to come before the cast.
            if (!std::isfinite(d) || std::fabs(d) >= kFirstOverflow) {
              return base::fail(errors::Err("json: member \"{}\" is out of the float range", key));
            }
            out = static_cast<float>(d);
            return base::ok();
          }};
}

Field feeInfo(std::string_view key, std::optional<FeeInfo>& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) {
              out.reset();
              return base::ok();
            }
            // The value must exist before the table is built, since the readers refer to members
            // inside it. An existing one is kept, so a repeated key adds to it instead of starting
            // afresh.
            if (!out) out.emplace();
            return readObject(v, key, {float32("amount", out->Amount), text("address", out->Address)});
          }};
}

// Repeated keys merge one level up as well: {"fee":{"KVX":{}},"Fee":{"BTC":{}}} ends with both
// currencies set. An empty object gives a Fee that is present but has no currency.
Field fee(std::string_view key, std::optional<Fee>& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            if (v.is_null()) {
              out.reset();
              return base::ok();
            }
            if (!out) out.emplace();
            return readObject(v, key,
                              {feeInfo("KVX", out->KVX), feeInfo("BTC", out->BTC), feeInfo("USD", out->USD)});
          }};
}

Field sources(std::string_view key, Sources& out) {
  return {key, [key, &out](const Json& v) -> base::Status {
            return readObject(
                v, key,
                {text("corvel_sd_hash", out.CorvelSDHash), text("btih", out.BTIH), text("url", out.URL)});
          }};
}

// The content type key is a parameter because its spelling depends on the version. Folding evens
// out letter case but not "-" and "_", so the other spelling counts as an unknown key and is
// skipped. The returned readers refer to c.
std::vector<Field> commonFields(JsonClaimCommon& c, std::string_view contentTypeKey) {
  return {text("ver", c.Version),
          text("title", c.Title),
          text("description", c.Description),
          text("author", c.Author),
          text("language", c.Language),
          text("license", c.License),
          sources("sources", c.Sources),
          text(contentTypeKey, c.ContentType),
          optionalText("thumbnail", c.Thumbnail),
          fee("fee", c.Fee),
          optionalInteger("contact", c.Contact),
          optionalText("pubkey", c.PubKey)};
}

base::Result<Json> parseJson(std::string_view bytes) {
  auto parsed = base::parseOrderedJson(bytes);
  if (parsed) return parsed;
  std::string_view what = parsed.error().text();
  // nlohmann prefixes "[json.exception.parse_error.101] "; the rest is the reason.
  if (auto end = what.find("] "); what.starts_with("[json.exception.") && end != std::string_view::npos) {
    // Steps over the bracket and the space after it. Text without the prefix is passed on
    // unchanged.
    what.remove_prefix(end + 2);
  }
  return base::fail(errors::Err("json: {}", what));
}

base::Status readClaim(std::string_view bytes, const std::vector<Field>& fields) {
  auto json = parseJson(bytes);
  if (!json) return base::fail(json.error());
  // "claim" merely names the top level in messages: an array there gives json: member "claim"
  // expects an object, got array.
  return readObject(*json, "claim", fields);
}

// Compares the text as it stands, so "0.0.2 " or "v0.0.2" does not match "0.0.2".
base::Status checkVersion(const std::string& found, std::string_view expected) {
  if (found == expected) return base::ok();
  return base::fail(errors::Err("Incorrect version, expected {} found {}", expected, found));
}

}  // namespace

base::Status V1Claim::Unmarshal(std::string_view bytes) {
  if (auto read = readClaim(bytes, commonFields(*this, "content-type")); !read) return read;
  // A missing, null or empty "ver" leaves a fresh struct's Version empty, which this form alone
  // accepts.
  if (Version.empty()) return base::ok();
  return checkVersion(Version, "0.0.1");
}

base::Status V2Claim::Unmarshal(std::string_view bytes) {
  auto fields = commonFields(*this, "content-type");
  fields.push_back(optionalText("license_url", LicenseURL));
  fields.push_back(boolean("nsfw", NSFW));
  if (auto read = readClaim(bytes, fields); !read) return read;
  // There is no exception for an empty version here: a claim without "ver" fails, as it does in
  // V3Claim.
  return checkVersion(Version, "0.0.2");
}

base::Status V3Claim::Unmarshal(std::string_view bytes) {
  // This version spells the key with an underscore, unlike the two before it.
  auto fields = commonFields(*this, "content_type");
  fields.push_back(optionalText("license_url", LicenseURL));
  fields.push_back(boolean("nsfw", NSFW));
  fields.push_back(optionalText("sig", Sig));
  if (auto read = readClaim(bytes, fields); !read) return read;
  return checkVersion(Version, "0.0.3");
}

}  // namespace corvel::stake
