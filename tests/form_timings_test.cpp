// The window's timers are set by the form file, and the jobs wait by the
// named timings (the count's rest a receive poll at a time): the two agree,
// so that neither can change alone.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "comm/instrument_timings.h"
#include "vcl/form_file.h"

extern const char kUnit1Form[];

namespace {

const vcl::FormObject* Child(const vcl::FormObject& form, const std::string& name) {
  for (const vcl::FormObject& child : form.children)
    if (child.name == name) return &child;
  return nullptr;
}

}  // namespace

TEST(FormFile, TheTimersIntervalsAreTheNamedTimings) {
  const vcl::FormObject form = vcl::ParseFormFile(kUnit1Form);
  struct Case {
    const char* timer;
    std::chrono::milliseconds interval;
  } cases[] = {{"Timer1", timings::kReceivePollInterval}, {"Timer3", timings::kStatusClearDelay}};
  for (const Case& c : cases) {
    const vcl::FormObject* timer = Child(form, c.timer);
    ASSERT_NE(timer, nullptr) << c.timer << " is not in the form file";
    EXPECT_EQ(timer->class_name, "TTimer") << c.timer;
    const vcl::FormProperty* interval = timer->Find("Interval");
    ASSERT_NE(interval, nullptr) << c.timer << " has no Interval in the form file";
    ASSERT_EQ(interval->value.kind, vcl::FormValue::Kind::Integer) << c.timer;
    EXPECT_EQ(interval->value.integer, c.interval.count())
        << c.timer << "'s Interval (the form file's line " << interval->line << ") is not the named timing";
  }
}
