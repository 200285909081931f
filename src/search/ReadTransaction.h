// ReadTransaction: one read transaction on a worker's store for as long as
// the object lives. Every statement inside sees the same snapshot of the
// index, and none of them repeats the locking and the checks of a
// transaction of its own (in a rollback-journal database, a few system calls
// each). A transaction that can't begin leaves each statement to run alone.
#pragma once

#include "base/Failure.h"
#include "pack/Store.h"

namespace search {

class ReadTransaction {
 public:
  explicit ReadTransaction(pack::Store& store) : store_(store) {
    try {
      store_.exec("BEGIN");
      began_ = true;
    } catch (const Failure&) {
    }
  }
  ~ReadTransaction() {
    if (!began_) return;
    try {
      store_.exec("COMMIT");
    } catch (const Failure&) {
    }
  }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  pack::Store& store_;
  bool began_ = false;
};

}  // namespace search
