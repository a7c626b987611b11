// Usage analytics: configured once at start-up, then one call per event.
// There is no service to send to: events are appended to a file of JSON
// lines in the app home, one object a line:
//   {"event":"click_event","params":{"event_class":"KVRSaveViewController","value":"分享"},"time":"2026-12-19T04:30:00.000Z"}
//
//   Analytics::configure();                                       // at launch
//   Analytics::logEvent("click_event", {{"value", "分享"}, {"event_class", "KVRSaveViewController"}});
//
// The file is <app home>/Library/Analytics/events.jsonl. Events logged
// before configure() are refused with a message on standard error (nothing
// is queued). Any thread may log; each line is written whole. A file that
// cannot be opened or written costs the events, never the caller; one
// removed or replaced while the app runs (its folder too) is made again for
// the next event; a line an earlier run left cut off is ended before the
// first new event. A file that would grow past kMaxEventsFileBytes keeps
// only its newest whole lines, about half of that.
#pragma once

#include <cstddef>
#include <map>
#include <string>

class Analytics {
 public:
  using Parameters = std::map<std::string, std::string>;
  static constexpr size_t kMaxEventsFileBytes = size_t(4) << 20;
  // Opens the events file; again later it is a no-op. False when the file
  // cannot be opened (events are then dropped with a message).
  static bool configure();
  static bool isConfigured();
  // False when refused (not configured) or not written.
  static bool logEvent(const std::string& name, const Parameters& params = {});
  static std::string eventsFilePath();
  // Closes the file and forgets the configuration.
  static void resetForTests();
};
