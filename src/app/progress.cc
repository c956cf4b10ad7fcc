#include "app/progress.h"

#include <cstdio>

#include "diagnostics/display.h"

namespace romid {

namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);
// Kept below the narrowest usual terminal, so the line never wraps: its
// bytes bound its columns (no UTF-8 character is wider than its bytes, and
// control bytes are shown escaped).
constexpr std::size_t widest = 79;

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Progress::Progress(std::FILE* stream, bool enabled)
    : stream_(stream), enabled_(enabled), start_(std::chrono::steady_clock::now()) {
  lastDraw_ = start_;
}

void Progress::reading(std::string_view name) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  name_.assign(name);
}

void Progress::addBytes(std::size_t size) {
  if (!enabled_) return;
  bytes_ += size;
  drawIfDue();
}

void Progress::itemDone() {
  if (!enabled_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++items_;
  }
  drawIfDue();
}

void Progress::drawIfDue() {
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || suspended_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDraw_ < redrawInterval) return;
  lastDraw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double bytes = static_cast<double>(bytes_.load());
  std::string line = std::to_string(items_) + (items_ == 1 ? " item, " : " items, ") +
                     megabytes(bytes) + ", " + megabytes(seconds > 0 ? bytes / seconds : 0) + "/s";
  std::string name;
  appendDisplayed(name, name_, Display::escapeControls);
  if (!name.empty()) {
    line += ": ";
    const std::size_t room = widest > line.size() ? widest - line.size() : 0;
    if (name.size() > room) name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
    line += name;
  }
  std::string draw = "\r" + line;
  if (line.size() < shown_) draw += std::string(shown_ - line.size(), ' ') + "\r" + line;
  std::fwrite(draw.data(), 1, draw.size(), stream_);
  std::fflush(stream_);
  shown_ = line.size();
}

void Progress::clearLocked() {
  if (shown_ == 0) return;
  std::string clear(shown_ + 2, ' ');
  clear.front() = clear.back() = '\r';
  std::fwrite(clear.data(), 1, clear.size(), stream_);
  std::fflush(stream_);
  shown_ = 0;
}

void Progress::suspend() {
  if (!enabled_) return;
  mutex_.lock();
  suspended_ = true;
  clearLocked();
  mutex_.unlock();
}

void Progress::resume() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  suspended_ = false;
}

void Progress::erase() {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  clearLocked();
}

}  // namespace romid
