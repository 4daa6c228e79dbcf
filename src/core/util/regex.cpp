/*
 * Wraps a compiled PCRE2 pattern: the constructor compiles it once, and Search, MatchAt and
 * Contains all go through Run, which copies the groups out of PCRE2's match data into the caller's
 * Match. No match is a plain false, while a PCRE2 error becomes a RunnerError.
 */
#include "core/util/regex.h"

// Must precede the include: pcre2.h uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/util/error.h"

namespace runner {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  uint32_t groupCount = 0;
};

Regex::Regex(std::string_view pattern) : impl_(std::make_unique<Impl>()) {
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_DOTALL,
                              &errorCode, &errorOffset, nullptr);
  // A throw here skips the destructor, but code is null, so there is nothing to free.
  if (impl_->code == nullptr) {
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(errorCode, text, sizeof text);
    throw RunnerError("Invalid pattern \"" + std::string(pattern) + "\" at offset " +
                      std::to_string(errorOffset) + ": " + reinterpret_cast<const char*>(text));
  }
  pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groupCount);
}

// Defined here because destroying the unique_ptr needs the complete Impl.
Regex::~Regex() {
  if (impl_ && impl_->code) pcre2_code_free(impl_->code);
}

bool Regex::Search(std::string_view subject, Match& m, std::size_t offset) const {
  return Run(subject, m, offset, 0);
}

bool Regex::MatchAt(std::string_view subject, Match& m, std::size_t offset) const {
  return Run(subject, m, offset, PCRE2_ANCHORED);
}

bool Regex::Run(std::string_view subject, Match& m, std::size_t offset, uint32_t options) const {
  // An offset equal to the size is allowed, since a pattern may match the empty end. On a false
  // return m keeps its earlier content.
  if (offset > subject.size()) return false;
  // Match data per call keeps a shared Regex usable from any caller without locking.
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
  if (data == nullptr) throw RunnerError("Out of memory while matching a pattern");
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset,
                       options, data, nullptr);
  if (rc < 0) {
    // The match data is a raw pointer, so it is freed before either way out.
    pcre2_match_data_free(data);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    PCRE2_UCHAR text[256];
    pcre2_get_error_message(rc, text, sizeof text);
    throw RunnerError(std::string("Pattern match failed: ") + reinterpret_cast<const char*>(text));
  }
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
  // The capture count leaves out the whole match, hence the extra one.
  const std::size_t groups = impl_->groupCount + 1;
  m.groups.assign(groups, std::string());
  m.matched.assign(groups, false);
  // With (a)|(b), subject "a" gives rc 2, so group 2 is skipped by the first test; subject "b"
  // gives rc 3 and group 1 is skipped as unset. Either way the skipped group stays "" and false.
  for (std::size_t i = 0; i < groups; ++i) {
    // Groups past rc did not take part; unset groups carry PCRE2_UNSET.
    if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET) continue;
    m.matched[i] = true;
    m.groups[i].assign(subject.data() + ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
  }
  // Both offsets count from the start of subject, not from offset, so end can be passed back to
  // continue a search.
  m.begin = ov[0];
  m.end = ov[1];
  pcre2_match_data_free(data);
  return true;
}

bool Regex::Contains(std::string_view subject) const {
  Match m;
  return Search(subject, m);
}

}  // namespace runner
