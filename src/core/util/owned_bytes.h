#pragma once
// Bytes with one owner: a string, or memory that its producer filled in place and hands over together
// with the function that gives it back (a child's output, read straight into where it stays). Moving
// never copies; copying makes a string of the bytes.
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace runner {

class OwnedBytes {
 public:
  // Gives back memory handed over with the second constructor: its start and its whole capacity.
  using Release = void (*)(char* data, std::size_t capacity);

  OwnedBytes() = default;
  OwnedBytes(std::string bytes) : text_(std::move(bytes)) {}  // NOLINT: a string is bytes
  OwnedBytes(const char* bytes) : text_(bytes) {}             // NOLINT
  // Takes over data: size bytes written of capacity; release(data, capacity) runs when they die.
  OwnedBytes(char* data, std::size_t size, std::size_t capacity, Release release)
      : data_(data), size_(size), capacity_(capacity), release_(release) {}
  ~OwnedBytes() { Free(); }

  OwnedBytes(OwnedBytes&& other) noexcept { *this = std::move(other); }
  OwnedBytes& operator=(OwnedBytes&& other) noexcept {
    if (this != &other) {
      Free();
      text_ = std::move(other.text_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  OwnedBytes(const OwnedBytes& other) : text_(other.View()) {}
  OwnedBytes& operator=(const OwnedBytes& other) {
    if (this != &other) *this = OwnedBytes(other);
    return *this;
  }

  std::string_view View() const { return data_ != nullptr ? std::string_view(data_, size_) : text_; }
  operator std::string_view() const { return View(); }  // NOLINT: read wherever bytes are read
  std::size_t size() const { return View().size(); }
  bool empty() const { return View().empty(); }

  friend bool operator==(const OwnedBytes& bytes, std::string_view other) { return bytes.View() == other; }
  friend std::ostream& operator<<(std::ostream& out, const OwnedBytes& bytes) { return out << bytes.View(); }

 private:
  void Free() {
    if (data_ != nullptr) release_(data_, capacity_);
    data_ = nullptr;
  }

  std::string text_;
  char* data_ = nullptr;  // set: the bytes are here, not in text_
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  Release release_ = nullptr;
};

}  // namespace runner
