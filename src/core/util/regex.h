#pragma once
// PCRE2 8-bit, no UTF/UCP, DOTALL: \w is ASCII and "." matches every byte. Compile each pattern once
// (a function-local static Regex is the usual way).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace runner {

class Regex {
 public:
  struct Match {
    std::size_t begin = 0;            // offset of the whole match
    std::size_t end = 0;              // offset just after it
    std::vector<std::string> groups;  // groups[0] the whole match; unset groups are ""
    std::vector<bool> matched;        // whether each group took part
  };

  explicit Regex(std::string_view pattern);  // throws RunnerError on a bad pattern
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Unanchored search from offset; fills m on success.
  bool Search(std::string_view subject, Match& m, std::size_t offset = 0) const;
  // A match that begins exactly at offset; fills m on success.
  bool MatchAt(std::string_view subject, Match& m, std::size_t offset) const;
  bool Contains(std::string_view subject) const;

 private:
  bool Run(std::string_view subject, Match& m, std::size_t offset, uint32_t options) const;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace runner
