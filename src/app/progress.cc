/*
 * Keeps running counts of bytes and names and turns them into one terminal line that is redrawn in
 * place with carriage returns. Byte and name counts trigger a redraw, while a new name is only
 * stored and shows at the next one. The mutex guards the name, the done count and the drawing
 * state; the byte count is atomic, so it is added to without the lock. When disabled, the public
 * calls return before touching any of this.
 */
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

constexpr auto estimateAfter = std::chrono::seconds(5);

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
  return text;
}

// "M:SS" or "H:MM:SS".
std::string duration(double seconds) {
  // Rounded before the form is chosen, so 3599.6 seconds gives "1:00:00", not "60:00".
  const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
  char text[48];
  if (whole >= 3600)
    std::snprintf(text, sizeof text, "%llu:%02u:%02u",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned>(whole / 60 % 60), static_cast<unsigned>(whole % 60));
  else
    std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(whole / 60),
                  static_cast<unsigned>(whole % 60));
  return text;
}

}  // namespace

std::string withCommas(std::uint64_t value) {
  std::string digits = std::to_string(value);
  // Works from the right so earlier insertions don't shift later ones: 1234567 becomes 1234,567,
  // then 1,234,567.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

Progress::Progress(std::FILE* stream, bool enabled, std::uint64_t total, Clock clock)
    : stream_(stream), enabled_(enabled), total_(total), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  // Starting lastDraw_ here holds back the first draw for one redraw interval.
  start_ = lastDraw_ = clock_();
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

void Progress::nameDone() {
  if (!enabled_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
  }
  drawIfDue();
}

// Reads done_ and name_, so the caller must hold mutex_.
std::string Progress::lineAt(std::chrono::steady_clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double bytes = static_cast<double>(bytes_.load());
  std::string line = withCommas(done_) + " of " + withCommas(total_) +
                     (total_ == 1 ? " name, " : " names, ") + megabytes(bytes) + ", " +
                     megabytes(seconds > 0 ? bytes / seconds : 0) + "/s";
  // done_ > 0 avoids dividing by zero, and done_ <= total_ keeps the unsigned subtraction from
  // wrapping. With 50 of 200 names done in 10 seconds, 150 * 10 / 50 gives "0:30 left".
  if (now - start_ >= estimateAfter && done_ > 0 && done_ <= total_)
    line += ", " + duration(static_cast<double>(total_ - done_) * seconds /
                            static_cast<double>(done_)) + " left";
  std::string name;
  appendDisplayed(name, name_, Display::escapeControls);
  if (!name.empty()) {
    line += ": ";
    const std::size_t room = widest > line.size() ? widest - line.size() : 0;
    if (name.size() > room) name = room > 3 ? "..." + name.substr(name.size() - (room - 3)) : "";
    line += name;
  }
  return line.size() > widest ? line.substr(0, widest) : line;
}

void Progress::drawIfDue() {
  // A thread that finds the lock taken skips its redraw instead of waiting, so reading isn't held
  // up by the display.
  std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock() || suspended_) return;
  const auto now = clock_();
  if (now - lastDraw_ < redrawInterval) return;
  lastDraw_ = now;
  const std::string line = lineAt(now);
  std::string draw = "\r" + line;
  // A shorter line is padded to cover the old one's tail, then written again to leave the cursor
  // at its end.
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
  // The flag, not the lock, keeps other threads from drawing until resume(), so they can still
  // update the counts meanwhile.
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
