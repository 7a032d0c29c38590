#include "base/line_list.h"

namespace lumacut {

LineList::LineList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) Append(line);
}

void LineList::Clear() {
  if (ends_.empty() && text_.empty()) return;
  text_.clear();
  ends_.clear();
  ++rewrites_;
  Changed();
}

void LineList::ReplaceWith(LineList&& other) {
  text_ = std::move(other.text_);
  ends_ = std::move(other.ends_);
  other.text_.clear();
  other.ends_.clear();
  ++rewrites_;
  Changed();
}

std::string_view LineList::At(std::size_t index) const {
  std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void LineList::Reserve(std::size_t lines, std::size_t bytes) {
  ends_.reserve(lines);
  text_.reserve(bytes);
}

std::vector<std::string> LineList::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) lines.emplace_back(At(i));
  return lines;
}

std::string LineList::JoinedText() const {
  std::string joined;
  joined.reserve(text_.size() + ends_.size());
  for (std::size_t i = 0; i < Count(); ++i) {
    joined.append(At(i));
    joined.push_back('\n');
  }
  return joined;
}

void LineList::EndUpdate() {
  if (update_depth_ > 0 && --update_depth_ == 0 && changed_in_update_) {
    changed_in_update_ = false;
    if (observer_) observer_();
  }
}

void LineList::Changed() {
  if (update_depth_ > 0) {
    changed_in_update_ = true;
  } else if (observer_) {
    observer_();
  }
}

}  // namespace lumacut
