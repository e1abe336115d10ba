#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "library/PimTextHtml.h"
#include "tests/type/PimTextTestSupport.h"
#include "type/PimText.h"

namespace {

using pim::test::Held;
using pim::test::show;

// Matching puts a shared locale in force per call, and case changes and HTML removal keep
// nothing between calls: many threads may do all of it at once.
TEST(PimTextThreads, MatchCaseAndHtmlOnManyThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (!PimText_compare("h\u00E9llo", "h?llo", {4, true})) ++wrong;
        if (!PimText_compare("H\u00C9LLO", "\u00E9l+", {5, false})) ++wrong;
        if (show(Held(PimText_changeCase("ONE. TWO.", PimTextCase_UppercaseFirstLetterSentence))) != "One. Two.")
          ++wrong;
        if (show(Held(PimText_removeHtml("<p>a</p><script>b</script>"))) != "a") ++wrong;
      }
    });
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
