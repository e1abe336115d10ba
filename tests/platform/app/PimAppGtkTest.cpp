// GTK on the private Xvfb, served by the runtime core's event loop on the main thread.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool) would clash with GoogleTest's names: it comes after.
#include <X11/Xlib.h>
#include <gtk/gtk.h>

#include <chrono>

#include "platform/app/PimApp.h"
#include "platform/core/PimEventLoop.h"
#include "platform/display/PimDisplay.h"
#include "platform/display/PimDisplayInternal.h"
#include "tests/fixtures/PimX11Fixture.h"
#include "tests/support/PimLogCapture.h"

class PimAppGtkTest : public PimX11Test {};

TEST_F(PimAppGtkTest, StartsWithTheDisplayAndIsServedByTheEventLoop) {
  PimApp_init(true);
  ASSERT_TRUE(PimApp_useGtk());
  ASSERT_NE(gdk_display_get_default(), nullptr);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 80);
  bool mapped = false;
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer data) -> gboolean {
                     *static_cast<bool *>(data) = true;
                     return FALSE;
                   }),
                   &mapped);
  gtk_widget_show_all(window);
  // Only the event loop serves GTK here: nothing else iterates its main context.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!mapped && std::chrono::steady_clock::now() < deadline)
    PimEventLoop_processEvent(PimEventLoop_WaitIndefinitely);
  EXPECT_TRUE(mapped);
  gtk_widget_destroy(window);
}

TEST_F(PimAppGtkTest, OurConnectionKeepsItsOwnErrorHandlerBesideGtks) {
  ASSERT_TRUE(PimApp_useGtk());
  PimLogCapture log;
  // A request that fails on our connection is logged and the program goes on.
  pim::display::internal::withDisplay([](Display *display) {
    XDestroyWindow(display, 0x7fffffff);
    XSync(display, False);
  });
  EXPECT_TRUE(log.contains("Warning: X request"));
  // GTK's own connection still works.
  GtkWidget *label = gtk_label_new("still here");
  EXPECT_NE(label, nullptr);
  gtk_widget_destroy(label);
}
