#pragma once
// A list of text lines kept in one buffer. The G-code page, the stored HPGL commands and the
// machine log can each hold millions of lines; one allocation per line would cost more memory
// than the text itself, so the lines share one character buffer and an index of their ends.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumacut {

class LineList {
 public:
  LineList() = default;
  LineList(std::initializer_list<std::string_view> lines);

  void Append(std::string_view line) {
    text_.append(line);
    ends_.push_back(text_.size());
    if (observer_ || update_depth_ > 0) Changed();
  }
  void Clear();
  // Replaces the whole content in one step, as the importers do when a conversion ends.
  void ReplaceWith(LineList&& other);

  std::size_t Count() const { return ends_.size(); }
  bool Empty() const { return ends_.empty(); }
  std::string_view At(std::size_t index) const;
  std::string_view Last() const { return At(Count() - 1); }
  std::size_t TextBytes() const { return text_.size(); }
  // Counts the clears and replacements: a view that saw only appends since can keep what it
  // painted.
  std::uint64_t Rewrites() const { return rewrites_; }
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
  void Changed();

  std::string text_;
  std::vector<std::size_t> ends_;
  std::function<void()> observer_;
  std::uint64_t rewrites_ = 0;
  int update_depth_ = 0;
  bool changed_in_update_ = false;
};

}  // namespace lumacut
