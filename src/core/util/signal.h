#pragma once
// One event with any number of observers: each Connect adds one, called in the order they were added,
// until the Connection it returned ends (or is disconnected). The signal must outlive its connections.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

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
    slots_.emplace(id, std::make_shared<const Slot>(std::move(slot)));
    return Connection(this, id);
  }

  // Calls every observer connected when the call began. One connected meanwhile hears the next call;
  // one disconnected meanwhile (by an earlier observer, or by itself) is not called again, not even
  // later in this call: its owner may be gone. A running observer is kept alive until it returns.
  void operator()(Args... args) const {
    std::vector<std::pair<std::size_t, std::shared_ptr<const Slot>>> now(slots_.begin(), slots_.end());
    for (auto& [id, slot] : now) {
      if (slots_.find(id) != slots_.end()) (*slot)(args...);
    }
  }

 private:
  std::map<std::size_t, std::shared_ptr<const Slot>> slots_;
  std::size_t next_ = 0;
};

}  // namespace runner
