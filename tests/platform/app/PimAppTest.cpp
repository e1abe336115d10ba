/*
 * Checks what the application layer offers on the test program's main thread: running blocks
 * there, a menu model that can be swapped and restored, and the name, defaults and paths it
 * reports. The menu belongs to the whole process, so the menu test ends by going back to the
 * default.
 */
#include "platform/app/PimApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/core/PimEventLoop.h"
#include "platform/dispatch/PimDispatch.h"

TEST(PimApp, RunsBlocksOnTheMainThreadAndAtOnceWhenAlreadyThere) {
  bool ranHere = false;
  PimApp_executeOnMainThread([&] { ranHere = dispatch::isMainThread(); });
  EXPECT_TRUE(ranHere);

  std::atomic<bool> done{false};
  bool ranOnMain = false;
  // From another thread the block needs the main thread to serve its event loop, so the loop below
  // runs until done is set; joining first would leave nobody to run the block.
  std::thread other([&] {
    PimApp_executeOnMainThread([&] { ranOnMain = dispatch::isMainThread(); });
    done = true;
  });
  while (!done) PimEventLoop_processEvent(PimEventLoop_RunOnce);
  other.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(PimApp, MenusAreAModelThatComesBack) {
  PimApp_init(true);
  PimApp_init(false);
  auto own = PimApp_getMenu();
  ASSERT_EQ(own->items.size(), 1u);
  auto file = std::make_shared<PimMenu>();
  file->title = "File";
  auto previous = PimApp_setMenuItems({PimMenuItem{"File", "", false, false, {}, file}});
  EXPECT_EQ(previous, own);
  ASSERT_EQ(PimApp_getMenu()->items.size(), 2u);
  EXPECT_EQ(PimApp_getMenu()->items[1].title, "File");
  PimApp_setMenu(previous);
  EXPECT_EQ(PimApp_getMenu(), own);
  PimApp_setMenu(nullptr);
  EXPECT_EQ(PimApp_getMenu()->items.size(), 1u);
}

TEST(PimApp, GivesItsNameDefaultsAndPlaces) {
  char *name = PimApp_getName();
  EXPECT_STREQ(name, "app_tests");
  std::free(name);
  EXPECT_EQ(PimGraphicsWindowDefaultWidth, 1024);
  EXPECT_GT(PimApp_windowFadeSeconds, 0);
  EXPECT_EQ(std::string(PimGetWorkingDirectory()), std::filesystem::current_path().string());
  EXPECT_STREQ(PimGetRunnerFrameworkPath(), "");
  EXPECT_STREQ(PimGetFrameworkPath(), "");  // no Frameworks folder beside the test program
}
