#pragma once
// A list of text lines kept in one buffer. The G-code page, the stored HPGL commands and the
// machine log can each hold millions of lines; one allocation per line would cost more memory
// than the text itself, so the lines share one character buffer and an index of their ends.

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
  void Clear();
  // Replaces the whole content in one step, as the importers do when a conversion ends.
  void ReplaceWith(LineList&& other);

  std::size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  std::string_view At(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_.get() + begin, ends_[index] - begin);
  }
  std::string_view Last() const { return At(Count() - 1); }
  std::size_t TextBytes() const { return size_; }
  // Counts the clears and replacements: a view that saw only appends since can keep what it
  // painted.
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
  // The free buffer after the text, at least `bytes` long.
  char* Room(std::size_t bytes) {
    if (capacity_ - size_ < bytes) Grow(bytes);
    return text_.get() + size_;
  }
  void Appended(const char* end) {
    size_ = static_cast<std::size_t>(end - text_.get());
    ends_.push_back(size_);
    if (observer_ || update_depth_ > 0) Changed();
  }
  void Grow(std::size_t bytes);
  void Changed();

  // Left uninitialised beyond size_: a generous reservation costs no memory until it is written.
  std::unique_ptr<char[]> text_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<std::size_t> ends_;
  std::function<void()> observer_;
  std::uint64_t rewrites_ = 0;
  int update_depth_ = 0;
  bool changed_in_update_ = false;
};

}  // namespace lumacut
