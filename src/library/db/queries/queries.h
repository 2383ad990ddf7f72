// The named queries of the local store, as methods of `Queries`.
//
// A Queries runs on a DBTX: the database handle (New) or a transaction
// (WithTx). It has no state of its own, so one may be shared by any number
// of tasks; one made by WithTx belongs to the task that owns the
// transaction, until it ends. Every method returns the database's error
// unchanged: a ":one" read of nothing gives db::ErrNoRows, a unique
// failure the driver's error that db::DecodeError recognises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "library/db/dbtx.h"
#include "library/db/queries/models.h"
#include "library/db/tx.h"

namespace queries {

using DBTX = db::DBTX;

class Queries {
 public:
  explicit Queries(DBTX& db) : db_(&db) {}

  // The same queries over `tx`; this one is unchanged.
  [[nodiscard]] Queries WithTx(db::Tx& tx) const { return Queries(tx); }

 private:
  DBTX* db_;
};

inline Queries New(DBTX& db) { return Queries(db); }

}  // namespace queries
