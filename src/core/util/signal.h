#pragma once
// One event with any number of observers: each Connect adds one, called in the order they were added,
// until the Connection it returned ends (or is disconnected). The signal must outlive its connections.
#include <cstddef>
#include <functional>
#include <map>
#include <utility>

namespace runner {

template <typename... Args>
class Signal {
 public:
  using Slot = std::function<void(Args...)>;

  class Connection {
   public:
    Connection() = default;
    Connection(Connection&& other) noexcept
        : signal_(std::exchange(other.signal_, nullptr)), id_(other.id_) {}
    Connection& operator=(Connection&& other) noexcept {
      if (this != &other) {
        Disconnect();
        signal_ = std::exchange(other.signal_, nullptr);
        id_ = other.id_;
      }
      return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Disconnect(); }

    bool Connected() const { return signal_ != nullptr; }
    void Disconnect() {
      if (signal_ != nullptr) signal_->slots_.erase(id_);
      signal_ = nullptr;
    }

   private:
    friend class Signal;
    Connection(Signal* signal, std::size_t id) : signal_(signal), id_(id) {}
    Signal* signal_ = nullptr;
    std::size_t id_ = 0;
  };

  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  [[nodiscard]] Connection Connect(Slot slot) {
    const std::size_t id = next_++;
    slots_.emplace(id, std::move(slot));
    return Connection(this, id);
  }

  // Calls every observer; one that connects or disconnects meanwhile takes effect at the next call.
  void operator()(Args... args) const {
    const std::map<std::size_t, Slot> now = slots_;
    for (const auto& [id, slot] : now) slot(args...);
  }

 private:
  std::map<std::size_t, Slot> slots_;
  std::size_t next_ = 0;
};

}  // namespace runner
