// Messages of the dictionary trainers: every message goes to standard error
// and is flushed at once, printed only when the caller's notification level
// reaches the message's level. Progress lines are rate-limited by the
// processor clock; the limiter's state lives in the trainer call, so the
// library keeps no global state.
#ifndef VARN_DICTBUILDER_NOTIFY_H
#define VARN_DICTBUILDER_NOTIFY_H

#include <cstdio>
#include <ctime>

namespace varn {

struct Notifier {
  unsigned level;
  clock_t lastUpdate;
  clock_t refreshTicks;  // least clock ticks between two progress lines

  explicit Notifier(unsigned lvl, clock_t refresh = 150000) : level(lvl), lastUpdate(0), refreshTicks(refresh) {}

  template <typename... Args>
  void say(unsigned l, const char* format, Args... args) const {
    if (level < l) return;
    if constexpr (sizeof...(Args) == 0) {
      std::fputs(format, stderr);
    } else {
      std::fprintf(stderr, format, args...);
    }
    std::fflush(stderr);
  }

  // A progress line: printed when the last one is older than refreshTicks,
  // or always from level 4 on.
  template <typename... Args>
  void progress(unsigned l, const char* format, Args... args) {
    if (level < l) return;
    clock_t const now = std::clock();
    if (now - lastUpdate >= refreshTicks || level >= 4) {
      lastUpdate = now;
      say(l, format, args...);
    }
  }
};

}  // namespace varn

#endif  // VARN_DICTBUILDER_NOTIFY_H
