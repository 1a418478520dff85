#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sedorin {

// A prepared statement, finalised when it goes out of scope.
class Statement {
 public:
  // Prepares `sql`, which must hold exactly one statement: a second one after it is refused before
  // anything runs, rather than silently skipped (sqlite3_prepare stops after the first).
  [[nodiscard]] static Result<Statement> prepare_single(sqlite3* db, std::string_view sql);

  // Bind to the 1-based parameter `slot`. Text and bytes are not copied unless asked: they must stay
  // alive until the statement has run.
  [[nodiscard]] Status bind_null(int slot);
  [[nodiscard]] Status bind(int slot, std::int64_t value);
  [[nodiscard]] Status bind(int slot, double value);
  [[nodiscard]] Status bind_text(int slot, std::string_view text);
  [[nodiscard]] Status bind_text_copy(int slot, std::string_view text);
  [[nodiscard]] Status bind_blob(int slot, std::string_view bytes);

  // Runs the statement to its next row: true when it gave one, false when it is done.
  [[nodiscard]] Result<bool> step();

  [[nodiscard]] sqlite3_stmt* get() const { return stmt_.get(); }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

}  // namespace sedorin
