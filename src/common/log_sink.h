#pragma once
// Somewhere a routine can write its log lines without knowing the log: the launcher's
// Vortaline.log in the program, a recorder in the tests. Writing never fails the caller.
#include <string_view>

namespace vortaline {

class log_sink {
 public:
  virtual ~log_sink() = default;
  // `text` is written as it is (lines carry their own "\r\n").
  virtual void write(std::string_view text) = 0;
};

}  // namespace vortaline
