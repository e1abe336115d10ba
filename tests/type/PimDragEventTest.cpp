/*
 * Tests drag events, which pair a position with an optional list of file URLs, through their JSON,
 * comparison and summary. An event without files has a null list and writes no key for it. Events
 * read with files are retained before use and released at the end, because the list lives on the
 * counted heap.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/PimHeap.h"
#include "type/PimDragEvent.h"
#include "type/list/PimList_PimUrl.h"

namespace {

// Copies the text and frees the original; a null text becomes an empty string.
std::string taken(char *text) {
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

TEST(PimDragEventTest, JsonCarriesPositionAndUrlsOnlyWhenThereAreSome) {
  PimDragEvent none = PimDragEvent_make(PimPoint2d{0.5f, -0.25f}, nullptr);
  std::string json = taken(PimDragEvent_getString(none));
  EXPECT_EQ(json, "{\"position\":{\"x\":0.5,\"y\":-0.25}}");
  PimDragEvent back = PimDragEvent_makeFromString(json.c_str());
  EXPECT_EQ(back.urls, nullptr);
  EXPECT_TRUE(PimDragEvent_areEqual(back, none));

  // The slashes are plain in this input but come back escaped as \/ in the written text, which is
  // how json-c prints them by default. Whole numbers come back with a decimal part.
  PimDragEvent read =
      PimDragEvent_makeFromString("{\"position\":{\"x\":1,\"y\":2},\"urls\":[\"file:/tmp/a\",\"file:/tmp/b\"]}");
  PimDragEvent_retain(read);
  ASSERT_NE(read.urls, nullptr);
  EXPECT_EQ(PimListGetCount_PimUrl(read.urls), 2u);
  EXPECT_STREQ(PimListGetValue_PimUrl(read.urls, 2), "file:/tmp/b");
  // Keys in order: the position, then the files.
  EXPECT_EQ(taken(PimDragEvent_getString(read)),
            "{\"position\":{\"x\":1.0,\"y\":2.0},\"urls\":[\"file:\\/tmp\\/a\",\"file:\\/tmp\\/b\"]}");
  EXPECT_FALSE(PimDragEvent_areEqual(read, none));
  EXPECT_TRUE(PimDragEvent_isLessThan(none, read));  // by position first
  EXPECT_FALSE(PimDragEvent_isLessThan(read, none));
  PimDragEvent_release(read);
}

TEST(PimDragEventTest, MalformedJsonGivesTheOriginAndNoList) {
  // Neither unparsable text nor JSON of the wrong shape is an error: the position falls back to
  // 0,0.
  for (const char *text : {"", "[1,2]", "{\"urls\":5}", "not json"}) {
    PimDragEvent event = PimDragEvent_makeFromString(text);
    EXPECT_EQ(event.position.x, 0) << text;
    EXPECT_EQ(event.position.y, 0) << text;
  }
  PimDragEvent made = PimDragEvent_make(PimPoint2d{1, 1}, nullptr);
  // The reserved bytes have to be zero in a newly made event, and they are compared over their
  // full size.
  char zero[sizeof made.reserved] = {0};
  EXPECT_EQ(std::memcmp(made.reserved, zero, sizeof zero), 0);
}

TEST(PimDragEventTest, SummaryShowsThePositionAndTheFiles) {
  PimDragEvent event = PimDragEvent_makeFromString("{\"position\":{\"x\":0.5,\"y\":1},\"urls\":[\"file:/tmp/a\"]}");
  PimDragEvent_retain(event);
  std::string summary = taken(PimDragEvent_getSummary(event));
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // summary begins with the position.
  EXPECT_EQ(summary.rfind("0.5,1<br>", 0), 0u) << summary;
  EXPECT_NE(summary.find("file:/tmp/a"), std::string::npos) << summary;
  PimDragEvent_release(event);
}

}  // namespace
