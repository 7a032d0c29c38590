#pragma once
// A list of text lines kept in one buffer. The G-code page, the stored HPGL commands and the
// machine log can each hold millions of lines; one allocation per line would cost more memory
// than the text itself, so the lines share one character buffer and an index of their ends.
// A copy shares both with the list it was made from until one of them changes: a worker can take
// the page in no time, and keeps reading it whatever the window's thread does to its own list.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumacut {

class LineList {
 public:
  LineList() = default;
  LineList(std::initializer_list<std::string_view> lines);
  LineList(const LineList& other);
  LineList& operator=(const LineList& other);
  LineList(LineList&& other) noexcept;
  LineList& operator=(LineList&& other) noexcept;

  void Append(std::string_view line) {
    char* const out = Room(line.size());
    if (!line.empty()) std::memcpy(out, line.data(), line.size());
    Appended(out + line.size());
  }
  // Appends a line written straight into the buffer: `write(out)` writes at most `max_bytes`
  // bytes at `out` and returns the end of what it wrote.
  template <class Write>
  void AppendWritten(std::size_t max_bytes, Write&& write) {
    Appended(write(Room(max_bytes)));
  }
  // Appends every line of `other`, in one copy of its text.
  void AppendAll(const LineList& other);
  void Clear();
  // Replaces the whole content in one step, as the importers do when a conversion ends.
  void ReplaceWith(LineList&& other);

  std::size_t Count() const { return count_; }
  bool Empty() const { return count_ == 0; }
  std::string_view At(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_ + begin, ends_[index] - begin);
  }
  std::string_view Last() const { return At(Count() - 1); }
  std::size_t TextBytes() const { return size_; }
  // Counts the clears and replacements (being moved from clears a list): a view that saw only
  // appends since can keep what it painted.
  std::uint64_t Rewrites() const { return rewrites_; }
  // Room for this many lines and text bytes in all, so that the list does not grow on the way.
  void Reserve(std::size_t lines, std::size_t bytes);

  std::vector<std::string> ToVector() const;
  // The lines joined with "\n" after each one.
  std::string JoinedText() const;

  // A view that shows this list is told when the content changed; between BeginUpdate and
  // EndUpdate it is told once, at the end.
  void SetObserver(std::function<void()> observer) { observer_ = std::move(observer); }
  void BeginUpdate() { ++update_depth_; }
  void EndUpdate();

 private:
  // The text and the line ends, shared by the copies of a list until one of them changes.
  struct Buffers {
    std::unique_ptr<char[]> text;
    std::unique_ptr<std::size_t[]> ends;
  };

  // The free buffer after the text, at least `bytes` long, and this list's own.
  char* Room(std::size_t bytes) {
    if (capacity_ - size_ < bytes || Shared()) MakeRoom(bytes);
    return text_ + size_;
  }
  void Appended(const char* end) {
    size_ = static_cast<std::size_t>(end - text_);
    if (count_ == ends_capacity_) Reserve(std::max<std::size_t>(2 * ends_capacity_, 64), 0);
    ends_[count_++] = size_;
    if (observer_ || update_depth_ > 0) Changed();
  }
  // True while another list holds these buffers. Once it is false nobody else holds them: the
  // fence orders our writes after the reads of the last copy, which let go of them on its thread.
  bool Shared() const {
    if (buffers_.use_count() > 1) return true;
    std::atomic_thread_fence(std::memory_order_acquire);
    return false;
  }
  void MakeRoom(std::size_t bytes);
  // Takes a private copy of the text and the ends, with room for this many bytes and lines.
  void Unshare(std::size_t lines, std::size_t bytes);
  // Takes over the buffers of `other`, which is left empty.
  void TakeBuffers(LineList& other) noexcept;
  void Changed();

  std::shared_ptr<Buffers> buffers_;
  // Where buffers_ keeps the text and the ends, here for the hot paths. Left uninitialised beyond
  // size_ and count_: a generous reservation costs no memory until it is written.
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t* ends_ = nullptr;
  std::size_t count_ = 0;
  std::size_t ends_capacity_ = 0;
  std::function<void()> observer_;
  std::uint64_t rewrites_ = 0;
  int update_depth_ = 0;
  bool changed_in_update_ = false;
};

}  // namespace lumacut
