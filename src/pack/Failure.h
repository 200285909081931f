// PackStore::Failure: the error value of the sealed store and of the searches
// built on it. It carries one text, which is also its printed form.
#pragma once

#include <string>

namespace PackStore {

struct Failure {
  std::string description;
};

}  // namespace PackStore
