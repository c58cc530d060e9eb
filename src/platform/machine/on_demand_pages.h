// A large table that takes memory only where it is used: pages of PageSize entries, made
// (filled with T{}) at the first write of another value. An entry never written reads as T{}.
// The emulated PC's megabyte and its I/O port table are such tables: a process holds the few
// pages a door touches, not the whole address space.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc {

template <typename T, size_t Size, size_t PageSize>
class OnDemandPages {
  static_assert(Size % PageSize == 0, "whole pages");

 public:
  static constexpr size_t kPageSize = PageSize;

  T Get(size_t index) const {
    const std::unique_ptr<T[]>& page = pages_[index / PageSize];
    return page ? page[index % PageSize] : T{};
  }
  // The page holding index, or nullptr while it was never written (all T{}).
  const T* PageOf(size_t index) const { return pages_[index / PageSize].get(); }
  T* PageOf(size_t index) { return pages_[index / PageSize].get(); }
  void Set(size_t index, T value) {
    std::unique_ptr<T[]>& page = pages_[index / PageSize];
    if (!page) {
      if (value == T{}) return;  // already reads so
      Make(page);
    }
    page[index % PageSize] = value;
  }
  // The entries from index to the end of its page, as one block; the page is made if need be.
  T* Block(size_t index) {
    std::unique_ptr<T[]>& page = pages_[index / PageSize];
    if (!page) Make(page);
    return page.get() + index % PageSize;
  }
  size_t PagesInUse() const {
    size_t used = 0;
    for (const auto& page : pages_) used += page ? 1 : 0;
    return used;
  }

 private:
  // Out of line: a page is made once, and the accesses around it are the ones to be quick.
  [[gnu::noinline]] static void Make(std::unique_ptr<T[]>& page) {
    page = std::make_unique<T[]>(PageSize);  // value-initialised: T{}
  }

  std::array<std::unique_ptr<T[]>, Size / PageSize> pages_{};
};

}  // namespace pc
