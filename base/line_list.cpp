#include "base/line_list.h"

#include <algorithm>

namespace lumacut {

LineList::LineList(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) Append(line);
}

// A copy shares the buffers and keeps no observer: the observer belongs to the view of the list
// it was made for. An empty list leaves its room to itself.
LineList::LineList(const LineList& other) {
  if (other.count_ == 0) return;
  buffers_ = other.buffers_;
  text_ = other.text_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  ends_ = other.ends_;
  count_ = other.count_;
  ends_capacity_ = other.ends_capacity_;
}

LineList& LineList::operator=(const LineList& other) {
  if (this != &other) {
    LineList copy(other);
    TakeBuffers(copy);
    ++rewrites_;
    Changed();
  }
  return *this;
}

// A moved list keeps no observer either.
LineList::LineList(LineList&& other) noexcept { TakeBuffers(other); }

LineList& LineList::operator=(LineList&& other) noexcept {
  if (this != &other) ReplaceWith(std::move(other));
  return *this;
}

void LineList::TakeBuffers(LineList& other) noexcept {
  buffers_ = std::move(other.buffers_);
  text_ = std::exchange(other.text_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  ends_ = std::exchange(other.ends_, nullptr);
  count_ = std::exchange(other.count_, 0);
  ends_capacity_ = std::exchange(other.ends_capacity_, 0);
  // Left empty, `other` was rewritten: appends alone must not bring it back to a count it had.
  ++other.rewrites_;
}

void LineList::Clear() {
  if (count_ == 0 && size_ == 0) return;
  // The room is kept for what comes next, unless another list still reads it.
  if (Shared()) {
    LineList none;
    TakeBuffers(none);
  }
  size_ = 0;
  count_ = 0;
  ++rewrites_;
  Changed();
}

void LineList::ReplaceWith(LineList&& other) {
  TakeBuffers(other);
  ++rewrites_;
  Changed();
}

void LineList::Reserve(std::size_t lines, std::size_t bytes) {
  // A private copy as roomy as the shared one, so that copying costs no room the list had.
  if (Shared()) return Unshare(std::max(lines, ends_capacity_), std::max(bytes, capacity_));
  if (lines <= ends_capacity_ && bytes <= capacity_) return;
  if (!buffers_) buffers_ = std::make_shared<Buffers>();
  if (bytes > capacity_) {
    std::unique_ptr<char[]> bigger(new char[bytes]);
    if (size_ > 0) std::memcpy(bigger.get(), text_, size_);
    buffers_->text = std::move(bigger);
    text_ = buffers_->text.get();
    capacity_ = bytes;
  }
  if (lines > ends_capacity_) {
    std::unique_ptr<std::size_t[]> bigger(new std::size_t[lines]);
    if (count_ > 0) std::memcpy(bigger.get(), ends_, count_ * sizeof(std::size_t));
    buffers_->ends = std::move(bigger);
    ends_ = buffers_->ends.get();
    ends_capacity_ = lines;
  }
}

void LineList::Unshare(std::size_t lines, std::size_t bytes) {
  // The shared buffers are only read here; the other lists go on reading them meanwhile.
  LineList copy;
  copy.Reserve(lines, bytes);
  if (size_ > 0) std::memcpy(copy.text_, text_, size_);
  if (count_ > 0) std::memcpy(copy.ends_, ends_, count_ * sizeof(std::size_t));
  copy.size_ = size_;
  copy.count_ = count_;
  TakeBuffers(copy);
}

void LineList::AppendAll(const LineList& other) {
  if (other.count_ == 0) return;
  const std::size_t lines = count_ + other.count_, bytes = size_ + other.size_;
  Reserve(lines > ends_capacity_ ? std::max(lines, 2 * ends_capacity_) : ends_capacity_,
          bytes > capacity_ ? std::max(bytes, 2 * capacity_) : capacity_);
  std::memcpy(text_ + size_, other.text_, other.size_);
  for (std::size_t i = 0; i < other.count_; ++i) ends_[count_ + i] = size_ + other.ends_[i];
  size_ += other.size_;
  count_ += other.count_;
  if (observer_ || update_depth_ > 0) Changed();
}

void LineList::MakeRoom(std::size_t bytes) {
  std::size_t capacity = capacity_;
  if (capacity - size_ < bytes)
    capacity = std::max(size_ + bytes, std::max<std::size_t>(2 * capacity_, 256));
  Reserve(0, capacity);
}

std::vector<std::string> LineList::ToVector() const {
  std::vector<std::string> lines;
  lines.reserve(Count());
  for (std::size_t i = 0; i < Count(); ++i) lines.emplace_back(At(i));
  return lines;
}

std::string LineList::JoinedText() const {
  std::string joined;
  joined.reserve(size_ + count_);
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
