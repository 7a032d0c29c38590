#include "base/line_list.h"

#include <algorithm>

namespace lumacut {

LineList::LineList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) Append(line);
}

LineList::LineList(const LineList& other) : ends_(other.ends_) {
  Reserve(0, other.size_);
  if (other.size_ > 0) std::memcpy(text_.get(), other.text_.get(), other.size_);
  size_ = other.size_;
}

LineList& LineList::operator=(const LineList& other) {
  if (this != &other) {
    LineList copy(other);
    text_ = std::move(copy.text_);
    size_ = copy.size_;
    capacity_ = copy.capacity_;
    ends_ = std::move(copy.ends_);
    ++rewrites_;
    Changed();
  }
  return *this;
}

// A moved list keeps no observer: the observer belongs to the view of the list it was made for.
LineList::LineList(LineList&& other) noexcept
    : text_(std::move(other.text_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      ends_(std::move(other.ends_)) {
  other.ends_.clear();
}

LineList& LineList::operator=(LineList&& other) noexcept {
  if (this != &other) ReplaceWith(std::move(other));
  return *this;
}

void LineList::Clear() {
  if (ends_.empty() && size_ == 0) return;
  size_ = 0;
  ends_.clear();
  ++rewrites_;
  Changed();
}

void LineList::ReplaceWith(LineList&& other) {
  text_ = std::move(other.text_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  ends_ = std::move(other.ends_);
  other.ends_.clear();
  ++rewrites_;
  Changed();
}

void LineList::Reserve(std::size_t lines, std::size_t bytes) {
  ends_.reserve(lines);
  if (bytes <= capacity_) return;
  std::unique_ptr<char[]> bigger(new char[bytes]);
  if (size_ > 0) std::memcpy(bigger.get(), text_.get(), size_);
  text_ = std::move(bigger);
  capacity_ = bytes;
}

void LineList::Grow(std::size_t bytes) {
  Reserve(0, std::max(size_ + bytes, std::max<std::size_t>(2 * capacity_, 256)));
}

std::vector<std::string> LineList::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) lines.emplace_back(At(i));
  return lines;
}

std::string LineList::JoinedText() const {
  std::string joined;
  joined.reserve(size_ + ends_.size());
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
