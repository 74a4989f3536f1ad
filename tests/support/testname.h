#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include "common/text.h"

namespace fixture {

// A parameterised test's name made from a row's description: letters and digits kept, anything
// else an underscore, the row's index in front so that names stay unique.
inline std::string testname(const std::string& description, std::size_t index) {
  std::string name = "r" + std::to_string(index) + "_";
  for (const char c : description) {
    name += isasciialnum(c) ? c : '_';
  }
  return name;
}

// A table row that says which case it is by a `description`, or by a `name`.
template <class Row>
concept describedrow = requires(const Row& row) {
  std::string_view(row.description);
};
template <class Row>
concept namedrow = describedrow<Row> || requires(const Row& row) {
  std::string_view(row.name);
};

template <namedrow Row>
std::string_view rowtext(const Row& row) {
  if constexpr (describedrow<Row>) {
    return row.description;
  } else {
    return row.name;
  }
}

// A row's `name` that is a test name already: letters, digits and underscores.
inline bool istestname(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (const char c : name) {
    if (!isasciialnum(c) && c != '_') {
      return false;
    }
  }
  return true;
}

// Names the tests of a table after its rows, as the last argument of INSTANTIATE_TEST_SUITE_P:
// `fixture::rownames{}` takes a row's `description` through testname, or else its `name`: as it
// stands when that is a test name already, through testname otherwise.
// `fixture::rownames{words}` takes `words(row)` through testname instead, for rows named by
// another field or by several.
template <class Words = std::nullptr_t>
struct rownames {
  Words words = nullptr;

  template <class Info>
  std::string operator()(const Info& info) const {
    if constexpr (std::is_same_v<Words, std::nullptr_t>) {
      const std::string_view text = rowtext(info.param);
      if constexpr (!describedrow<decltype(info.param)>) {
        if (istestname(text)) {
          return std::string(text);
        }
      }
      return testname(std::string(text), info.index);
    } else {
      return testname(std::string(words(info.param)), info.index);
    }
  }
};

template <class Words>
rownames(Words) -> rownames<Words>;

// What GoogleTest prints for a named row ("where GetParam() = ..."): its name or description
// rather than its bytes. A test file's namespace takes it in with `using fixture::PrintTo;`, which
// GoogleTest then finds by the rows' namespace.
template <namedrow Row>
void PrintTo(const Row& row, std::ostream* out) {
  *out << rowtext(row);
}

}  // namespace fixture
