/*
 * Checks the generated list functions with three element types: integers for index rules and
 * editing, reals for JSON and NaN, and counted handles for ownership. Positions start at 1, and
 * the tests fix what each operation does with a position outside the list, an empty list or a null
 * one. New handles and lists start without a reference, so a holder or a retain and release pair
 * is what destroys them. The handle tests watch reference counts, a shared log of freed numbers
 * and the heap's live count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/PimHeap.h"
#include "platform/base/PimHeld.h"
#include "tests/type/PimTestHandle.h"
#include "type/list/PimList_PimInteger.h"
#include "type/list/PimList_PimReal.h"
#include "type/list/PimList_PimTestHandle.h"
#include "tests/support/PimTestSupport.h"

namespace {

using Ints = std::vector<PimInteger>;

using pim::test::taken;

// A held integer list, released at the end of the scope.
struct IntList {
  // Keeps the list alive for as long as the IntList exists. A new list has no reference of its
  // own.
  pim::Held<PimList_PimInteger> list;
  explicit IntList(const Ints &values) : list(PimListCreate_PimInteger()) {
    for (PimInteger v : values) PimListAppendValue_PimInteger(list, v);
  }
  // Takes a list returned by another function, such as a subset or a deduplicated list, so that
  // it's released with this object.
  explicit IntList(PimList_PimInteger made) : list(made) {}
  // Copies positions 1 to the count into a vector, so whole lists can be compared at once.
  Ints values() const {
    Ints out;
    for (uint64_t i = 1; i <= PimListGetCount_PimInteger(list); ++i) out.push_back(PimListGetValue_PimInteger(list, i));
    return out;
  }
};

// A held list of counted handles.
struct HandleList {
  pim::Held<PimList_PimTestHandle> list{PimListCreate_PimTestHandle()};
};

TEST(PimList, NullHandleReadsEmptyAndIgnoresEdits) {
  PimList_PimInteger none = nullptr;
  EXPECT_EQ(PimListGetCount_PimInteger(none), 0u);
  EXPECT_EQ(PimListGetData_PimInteger(none), nullptr);
  EXPECT_EQ(PimListCopy_PimInteger(none), nullptr);
  EXPECT_EQ(PimListSubset_PimInteger(none, 1, 1), nullptr);
  EXPECT_EQ(PimListGetValue_PimInteger(none, 1), 0);

  PimTestHandle h = PimTestHandle_make(1);
  // A new handle starts at count 0. The test's own reference makes it 1, so any reference kept by
  // an edit of the null list would show in the count below.
  PimRetain(h);
  PimList_PimTestHandle noList = nullptr;
  PimListAppendValue_PimTestHandle(noList, h);
  PimListPrependValue_PimTestHandle(noList, h);
  PimListInsertValue_PimTestHandle(noList, h, 1);
  PimListSetValue_PimTestHandle(noList, h, 1, true);
  PimListRemoveAll_PimTestHandle(noList);
  PimListShuffle_PimTestHandle(noList, 1);
  PimListReverse_PimTestHandle(noList);
  EXPECT_EQ(PimHeap_getReferenceCount(h), 1);
  PimRelease(h);
}

TEST(PimList, LookupIndexRule) {
  // Lookup clamps the position: 0 reads the first element and 7 reads the last of three. Only an
  // empty list has nothing to clamp to and gives 0.
  IntList l({10, 20, 30});
  struct Case {
    uint64_t index;
    PimInteger expected;
  } cases[] = {{0, 10}, {1, 10}, {2, 20}, {3, 30}, {7, 30}};
  for (const auto &c : cases) EXPECT_EQ(PimListGetValue_PimInteger(l.list, c.index), c.expected) << c.index;
  // Ints{} picks the vector constructor; bare braces could also mean the one that takes a list
  // handle.
  IntList empty(Ints{});
  EXPECT_EQ(PimListGetValue_PimInteger(empty.list, 1), 0);
  EXPECT_EQ(PimListGetData_PimInteger(empty.list), nullptr);
}

TEST(PimList, SetValue) {
  // Without expanding, the position is clamped into the list, so 5 overwrites the second of two
  // elements, and an empty list stays empty. With expanding, the gap is filled with zeros:
  // position 5 of {1, 2} gives {1, 2, 0, 0, 9}. Position 0 counts as 1 in both modes.
  struct Case {
    Ints start;
    uint64_t index;
    bool expand;
    Ints expected;
  } cases[] = {
      {{1, 2}, 0, false, {9, 2}},  {{1, 2}, 5, false, {1, 9}},        {{1, 2}, 5, true, {1, 2, 0, 0, 9}},
      {{}, 3, false, {}},          {{}, 0, true, {9}},                 {{}, 1, true, {9}},
      {{1, 2}, 2, true, {1, 9}},   {{1, 2}, 3, true, {1, 2, 9}},
  };
  for (const auto &c : cases) {
    IntList l(c.start);
    PimListSetValue_PimInteger(l.list, 9, c.index, c.expand);
    EXPECT_EQ(l.values(), c.expected) << "index " << c.index << " expand " << c.expand;
  }
}

TEST(PimList, InsertExchangeRemove) {
  // The new value goes in front of the element at that position: 3 puts 9 before the old third
  // element. Position 4, one past the end, appends, and anything larger does the same.
  struct Insert {
    uint64_t index;
    Ints expected;
  } inserts[] = {{0, {9, 1, 2, 3}}, {1, {9, 1, 2, 3}}, {3, {1, 2, 9, 3}}, {4, {1, 2, 3, 9}}, {100, {1, 2, 3, 9}}};
  for (const auto &c : inserts) {
    IntList l({1, 2, 3});
    PimListInsertValue_PimInteger(l.list, 9, c.index);
    EXPECT_EQ(l.values(), c.expected) << c.index;
  }

  // Both positions are clamped, so 0 and 99 swap the first and last elements. Equal positions
  // leave the list alone.
  struct Exchange {
    uint64_t a, b;
    Ints expected;
  } exchanges[] = {{0, 99, {3, 2, 1}}, {2, 2, {1, 2, 3}}, {1, 2, {2, 1, 3}}};
  for (const auto &c : exchanges) {
    IntList l({1, 2, 3});
    PimListExchangeValues_PimInteger(l.list, c.a, c.b);
    EXPECT_EQ(l.values(), c.expected);
  }

  // Removal doesn't clamp, unlike lookup and exchange: positions 0 and 4 remove nothing from three
  // elements.
  struct Remove {
    uint64_t index;
    Ints expected;
  } removes[] = {{0, {1, 2, 3}}, {4, {1, 2, 3}}, {2, {1, 3}}, {3, {1, 2}}, {1, {2, 3}}};
  for (const auto &c : removes) {
    IntList l({1, 2, 3});
    PimListRemoveValue_PimInteger(l.list, c.index);
    EXPECT_EQ(l.values(), c.expected) << c.index;
  }

  IntList l({1, 2, 3});
  // The list goes from {1, 2, 3} to {0, 1, 2, 3}, then {0, 1, 2}, then {1, 2}.
  PimListPrependValue_PimInteger(l.list, 0);
  PimListRemoveLastValue_PimInteger(l.list);
  PimListRemoveFirstValue_PimInteger(l.list);
  EXPECT_EQ(l.values(), (Ints{1, 2}));
  PimListReverse_PimInteger(l.list);
  EXPECT_EQ(l.values(), (Ints{2, 1}));
  PimListRemoveAll_PimInteger(l.list);
  EXPECT_EQ(PimListGetCount_PimInteger(l.list), 0u);
}

TEST(PimList, Subset) {
  // The extreme values make start plus length overflow if it's simply added, so the end has to be
  // worked out without that sum.
  constexpr PimInteger big = std::numeric_limits<PimInteger>::max();
  constexpr PimInteger small = std::numeric_limits<PimInteger>::min();
  // The range is laid out first and then cut to the list: start -1 with length 4 covers -1, 0, 1
  // and 2, which leaves {1, 2}. When nothing remains, the result is null and not an empty list.
  struct Case {
    PimInteger start, length;
    bool null;
    Ints expected;
  } cases[] = {
      {2, 3, false, {2, 3, 4}}, {-1, 4, false, {1, 2}}, {4, 10, false, {4, 5}}, {6, 1, true, {}},
      {1, 0, true, {}},         {1, -3, true, {}},      {1, big, false, {1, 2, 3, 4, 5}},
      {big, big, true, {}},     {small, big, true, {}}, {3, big, false, {3, 4, 5}},
  };
  IntList l({1, 2, 3, 4, 5});
  for (const auto &c : cases) {
    PimList_PimInteger s = PimListSubset_PimInteger(l.list, c.start, c.length);
    EXPECT_EQ(s == nullptr, c.null) << c.start << "," << c.length;
    if (s) {
      // Wrapping the subset in an IntList also releases it.
      EXPECT_EQ(IntList(s).values(), c.expected) << c.start << "," << c.length;
    }
  }
  IntList empty(Ints{});
  EXPECT_EQ(PimListSubset_PimInteger(empty.list, 1, 1), nullptr);
  // Copying an empty list gives a new empty list, although a subset of it is null.
  PimList_PimInteger copy = PimListCopy_PimInteger(empty.list);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(IntList(copy).values(), Ints{});
}

TEST(PimList, ShuffleDrawsTheFirstPositions) {
  // Zero, negative and NaN amounts all leave the order as it was. NaN needs its own case because
  // every ordered comparison with it is false.
  for (double amount : {0.0, -1.0, std::nan("")}) {
    IntList l({1, 2, 3, 4, 5});
    PimListShuffle_PimInteger(l.list, amount);
    EXPECT_EQ(l.values(), (Ints{1, 2, 3, 4, 5}));
  }
  IntList one({7});
  PimListShuffle_PimInteger(one.list, 1);
  EXPECT_EQ(one.values(), Ints{7});

  // Amount 1 draws every position: over many shuffles every value reaches the first place.
  std::vector<int> firsts(5, 0);
  // With uniform draws, the chance that a given value never comes first in 500 shuffles is 0.8 to
  // the power 500, about 10^-48, so the check below won't fail by luck.
  for (int i = 0; i < 500; ++i) {
    IntList l({0, 1, 2, 3, 4});
    // An amount above 1 must still keep the draws within the list.
    PimListShuffle_PimInteger(l.list, 2.0);
    Ints v = l.values();
    // Sorting a copy shows that the shuffle neither lost nor repeated a value.
    std::vector<PimInteger> sorted = v;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (Ints{0, 1, 2, 3, 4}));
    ++firsts[static_cast<std::size_t>(v[0])];
  }
  for (int count : firsts) EXPECT_GT(count, 0);

  // 0.5 of 5 draws positions 1 to 3 only: the last two stay unless drawn into the front.
  for (int i = 0; i < 200; ++i) {
    IntList l({0, 1, 2, 3, 4});
    PimListShuffle_PimInteger(l.list, 0.2);  // one position: only the first swaps
    Ints v = l.values();
    // Counts the places whose value changed. One swap of the first place with another changes
    // exactly two, and one of them must be the first; if the first place draws itself, nothing
    // moves.
    int moved = 0;
    for (std::size_t k = 0; k < 5; ++k) moved += v[k] != PimInteger(k);
    EXPECT_TRUE(moved == 0 || (moved == 2 && v[0] != 0));
  }
}

TEST(PimList, ForeachStopsWhenTheCallbackSaysSo) {
  IntList l({1, 2, 3});
  int calls = 0;
  // The comma operator counts the call and then returns false, which ends the walk after the first
  // element.
  PimListForeach_PimInteger(l.list, [&](PimInteger) { return ++calls, false; });
  EXPECT_EQ(calls, 1);
  Ints seen;
  PimListForeach_PimInteger(l.list, [&](PimInteger v) { return seen.push_back(v), true; });
  EXPECT_EQ(seen, (Ints{1, 2, 3}));
}

TEST(PimList, ElementReferences) {
  // The log of freed numbers is shared between tests, so entries left by earlier ones have to go
  // first.
  PimTestHandle_freed().clear();
  std::size_t live = PimHeap_getLiveCount();
  {
    // The handles get no reference from the test. The list holds the only one, so a handle dies as
    // soon as the list lets go of it.
    PimTestHandle a = PimTestHandle_make(1), b = PimTestHandle_make(2), c = PimTestHandle_make(3);
    HandleList l;
    PimListAppendValue_PimTestHandle(l.list, a);
    PimListAppendValue_PimTestHandle(l.list, b);
    PimListAppendValue_PimTestHandle(l.list, c);
    EXPECT_EQ(PimHeap_getReferenceCount(a), 1);

    // Storing the element already in place keeps its count.
    PimListSetValue_PimTestHandle(l.list, b, 2, false);
    EXPECT_EQ(PimHeap_getReferenceCount(b), 1);

    // Setting into an empty list without expanding stores and retains nothing.
    HandleList empty;
    PimListSetValue_PimTestHandle(empty.list, a, 1, false);
    EXPECT_EQ(PimHeap_getReferenceCount(a), 1);

    // Copies and subsets hold their own references.
    PimList_PimTestHandle copy = PimListCopy_PimTestHandle(l.list);
    // One reference from the list and one from its copy.
    EXPECT_EQ(PimHeap_getReferenceCount(a), 2);
    // The retain lifts the new copy from 0 to 1 and the release takes it back to 0, which destroys
    // it and drops its element references.
    PimList_PimTestHandle_retain(copy);
    PimList_PimTestHandle_release(copy);
    EXPECT_EQ(PimHeap_getReferenceCount(a), 1);

    // The list held the only reference to b, so removing it frees the handle at once and b must
    // not be used afterwards.
    PimListRemoveValue_PimTestHandle(l.list, 2);
    EXPECT_EQ(PimTestHandle_freed(), std::vector<int>{2});

    PimTestHandle d = PimTestHandle_make(4);
    // Three slots with the same handle take three references, one for each slot.
    PimList_PimTestHandle three = PimListCreateWithCount_PimTestHandle(3, d);
    EXPECT_EQ(PimHeap_getReferenceCount(d), 3);
    // A count of 0 gives an empty list, not null, and takes no reference to d.
    PimList_PimTestHandle none = PimListCreateWithCount_PimTestHandle(0, d);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(PimHeap_getReferenceCount(d), 3);
    PimList_PimTestHandle_retain(none);
    PimList_PimTestHandle_release(none);
    // Destroying the list drops all three references, but d is freed once, so 4 appears a single
    // time in the log.
    PimList_PimTestHandle_retain(three);
    PimList_PimTestHandle_release(three);
    EXPECT_EQ(PimTestHandle_freed(), (std::vector<int>{2, 4}));
    // Only what the end of this scope frees should be left in the log. b is already gone, so 3 and
    // 1 remain.
    PimTestHandle_freed().clear();
  }
  // Destroying the list released its elements from the last to the first.
  EXPECT_EQ(PimTestHandle_freed(), (std::vector<int>{3, 1}));
  EXPECT_EQ(PimHeap_getLiveCount(), live);
}

TEST(PimList, SerialForms) {
  // JSON null and unreadable text give a null list, while valid JSON that isn't an array gives an
  // empty one. Every array entry takes a place, even an object or a null that isn't a number.
  struct Case {
    const char *text;
    bool null;
    std::size_t count;
  } reads[] = {{"null", true, 0}, {"[]", false, 0}, {"5", false, 0}, {"{}", false, 0},
               {"not json", true, 0}, {"[1, true, {}]", false, 3}, {"[1.5,\"2\",null]", false, 3}};
  for (const auto &c : reads) {
    PimList_PimReal l = PimList_PimReal_makeFromString(c.text);
    EXPECT_EQ(l == nullptr, c.null) << c.text;
    EXPECT_EQ(PimListGetCount_PimReal(l), c.count) << c.text;
    // The null rows pass through here too, so retain and release have to accept a null list.
    PimList_PimReal_retain(l);
    PimList_PimReal_release(l);
  }
  EXPECT_EQ(PimList_PimReal_makeFromString(nullptr), nullptr);

  EXPECT_EQ(taken(PimList_PimReal_getString(nullptr)), "null");
  PimList_PimReal empty = PimListCreate_PimReal();
  EXPECT_EQ(taken(PimList_PimReal_getString(empty)), "[]");
  PimListAppendValue_PimReal(empty, 1.5);
  // JSON has no NaN number, so the value is written as the string "nan".
  PimListAppendValue_PimReal(empty, std::nan(""));
  EXPECT_EQ(taken(PimList_PimReal_getString(empty)), R"([1.5,"nan"])");
  PimList_PimReal_retain(empty);
  PimList_PimReal_release(empty);

  // A missing element writes JSON null and reads back as the missing element.
  HandleList l;
  PimListAppendValue_PimTestHandle(l.list, PimTestHandle_make(5));
  PimListAppendValue_PimTestHandle(l.list, nullptr);
  std::string text = taken(PimList_PimTestHandle_getString(l.list));
  EXPECT_EQ(text, "[5,null]");
  PimList_PimTestHandle back = PimList_PimTestHandle_makeFromString(text.c_str());
  ASSERT_EQ(PimListGetCount_PimTestHandle(back), 2u);
  EXPECT_EQ(PimListGetValue_PimTestHandle(back, 1)->number, 5);
  EXPECT_EQ(PimListGetValue_PimTestHandle(back, 2), nullptr);
  PimList_PimTestHandle_retain(back);
  PimList_PimTestHandle_release(back);
}

// Builds a list with one handle for each number and returns its summary. In the expected texts
// below, 10300 stands for 300 x's, 11000 for 1000 x's, and numbers from 20000 up for a blank
// summary.
std::string summaryOf(const std::vector<int> &numbers) {
  HandleList l;
  for (int n : numbers) PimListAppendValue_PimTestHandle(l.list, PimTestHandle_make(n));
  return taken(PimList_PimTestHandle_getSummary(l.list));
}

TEST(PimList, SummaryIsBounded) {
  EXPECT_EQ(taken(PimList_PimInteger_getSummary(nullptr)), "Empty list");
  EXPECT_EQ(summaryOf({}), "Empty list");
  EXPECT_EQ(summaryOf({7}), "List containing 1 item: <ul><li>7</li></ul>");
  EXPECT_EQ(summaryOf({7, 8}), "List containing 2 items: <ul><li>7</li><li>8</li></ul>");

  // With 25 items the heading gives the full count, but only 20 are listed, followed by one
  // ellipsis entry, written here as its UTF-8 bytes.
  std::vector<int> ones(25, 1);
  std::string expected = "List containing 25 items: <ul>";
  for (int i = 0; i < 20; ++i) expected += "<li>1</li>";
  expected += "<li>\xE2\x80\xA6</li></ul>";
  EXPECT_EQ(summaryOf(ones), expected);

  // The total length is bounded as well: two summaries of 300 bytes are shown, and a third, which
  // would make 900, becomes the ellipsis. A single summary of 1000 bytes still appears whole.
  std::string x300(300, 'x'), x1000(1000, 'x');
  EXPECT_EQ(summaryOf({10300, 10300, 10300}),
            "List containing 3 items: <ul><li>" + x300 + "</li><li>" + x300 + "</li><li>\xE2\x80\xA6</li></ul>");
  EXPECT_EQ(summaryOf({10300, 10300}), "List containing 2 items: <ul><li>" + x300 + "</li><li>" + x300 + "</li></ul>");
  EXPECT_EQ(summaryOf({11000}), "List containing 1 item: <ul><li>" + x1000 + "</li></ul>");
  // Blank summaries (spaces only) show as a non-breaking space and still count their bytes.
  EXPECT_EQ(summaryOf({20003, 1}), "List containing 2 items: <ul><li>&nbsp;</li><li>1</li></ul>");
  EXPECT_EQ(summaryOf({20000}), "List containing 1 item: <ul><li>&nbsp;</li></ul>");
}

TEST(PimList, SortAndRemoveDuplicates) {
  IntList l({3, 1, 2});
  PimListSort_PimInteger(l.list);
  EXPECT_EQ(l.values(), (Ints{1, 2, 3}));
  PimListSort_PimInteger(nullptr);

  IntList many({5, -3, 9, 9, 0, 12, -7, 5, 1, 8, 2, 2, 30, -1});
  PimListSort_PimInteger(many.list);
  Ints sorted = many.values();
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));

  // Each value keeps its first place, so {2, 1, 2, 3, 1} gives {2, 1, 3}. The result is a new list
  // and the source stays as it was.
  IntList d({2, 1, 2, 3, 1});
  IntList unique(PimListRemoveDuplicates_PimInteger(d.list));
  EXPECT_EQ(unique.values(), (Ints{2, 1, 3}));
  EXPECT_EQ(d.values(), (Ints{2, 1, 2, 3, 1}));
  IntList empty(Ints{});
  // An empty source gives null here, while a copy of it gives an empty list.
  EXPECT_EQ(PimListRemoveDuplicates_PimInteger(empty.list), nullptr);

  // The deduplicated list holds one reference to each element it keeps.
  HandleList h;
  PimTestHandle same = PimTestHandle_make(4);
  for (int i = 0; i < 3; ++i) PimListAppendValue_PimTestHandle(h.list, same);
  PimList_PimTestHandle one = PimListRemoveDuplicates_PimTestHandle(h.list);
  EXPECT_EQ(PimListGetCount_PimTestHandle(one), 1u);
  // Three references from the source list and one from the deduplicated list.
  EXPECT_EQ(PimHeap_getReferenceCount(same), 4);
  PimList_PimTestHandle_retain(one);
  PimList_PimTestHandle_release(one);
  EXPECT_EQ(PimHeap_getReferenceCount(same), 3);
}

TEST(PimList, SortStaysInBoundsWithNaN) {
  // NaN compares as neither less nor greater, so the order isn't a strict weak order.
  PimList_PimReal l = PimListCreate_PimReal();
  PimList_PimReal_retain(l);
  double nan = std::nan("");
  // Every third element is NaN: i = 0, 3, up to 198, which makes 67. The multiplication modulo 101
  // scatters the other values, so the sort has real work to do.
  for (int i = 0; i < 200; ++i) PimListAppendValue_PimReal(l, i % 3 == 0 ? nan : double((i * 37) % 101));
  PimListSort_PimReal(l);
  EXPECT_EQ(PimListGetCount_PimReal(l), 200u);
  int nans = 0;
  // No order is expected here, only that the count and the number of NaNs survive the sort.
  for (uint64_t i = 1; i <= 200; ++i) nans += std::isnan(PimListGetValue_PimReal(l, i));
  EXPECT_EQ(nans, 67);
  PimList_PimReal_release(l);
}

TEST(PimList, EqualityAndOrder) {
  // A null list and an empty list aren't equal, though two null lists are.
  IntList a({1, 2}), b({1, 2}), c({1, 3}), five({5}), empty(Ints{});
  EXPECT_FALSE(PimList_PimInteger_areEqual(nullptr, empty.list));
  EXPECT_TRUE(PimList_PimInteger_areEqual(nullptr, nullptr));
  EXPECT_TRUE(PimList_PimInteger_areEqual(a.list, a.list));
  EXPECT_TRUE(PimList_PimInteger_areEqual(a.list, b.list));
  EXPECT_FALSE(PimList_PimInteger_areEqual(a.list, c.list));

  // Null comes before empty. Next the shorter list comes first, so {5} is less than {1, 2}, and
  // only lists of equal length are compared by their elements.
  struct Case {
    PimList_PimInteger x, y;
    bool less;
  } cases[] = {
      {nullptr, empty.list, true}, {empty.list, nullptr, false}, {nullptr, nullptr, false},
      {five.list, a.list, true},   {c.list, a.list, false},      {a.list, c.list, true},
      {a.list, b.list, false},     {empty.list, empty.list, false},
  };
  for (const auto &t : cases) EXPECT_EQ(PimList_PimInteger_isLessThan(t.x, t.y), t.less);
}

}  // namespace
