// The main dialog as a real window: the buttons are clicked with the
// pointer (xdotool), the about box is opened from the window menu, and
// screenshots go to QUILLON_SCREENSHOT_DIR. Run on an X server of its own
// (run_on_xvfb.sh); skipped without a display or xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/gtk_access.h"
#include "kestrom.h"
#include "quillon_app.h"
#include "quillon_dlg.h"

// From gdk/gdkx.h, whose X11 macros clash with GoogleTest.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

namespace fs = std::filesystem;

// Period of the script timer, and the step by which Script counts waiting time.
constexpr int kTickMs = 100;

// The tool is started without waiting for it to finish; each step's done condition does the
// waiting. Failing to start is a non-fatal test failure.
void runTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    ADD_FAILURE() << "cannot run " << args[0] << ": " << (error != nullptr ? error->message : "?");
    g_clear_error(&error);
  }
}

// Clicks the middle of a widget with the pointer.
void clickWidget(GtkWidget* widget) {
  // Screen point = window origin + widget offset in its toplevel + half the widget's size.
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  gint originX = 0;
  gint originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &originX, &originY);
  gint x = 0;
  gint y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &x, &y);
  const int centreX = originX + x + gtk_widget_get_allocated_width(widget) / 2;
  const int centreY = originY + y + gtk_widget_get_allocated_height(widget) / 2;
  // --sync makes xdotool wait until the pointer arrives before it clicks.
  runTool({"xdotool", "mousemove", "--sync", std::to_string(centreX), std::to_string(centreY), "click", "1"});
}

void pressKey(GtkWidget* toplevel, const char* key) {
  const auto xid = gdk_x11_window_get_xid(gtk_widget_get_window(toplevel));
  // Run through sh so the key is sent only after focusing the window by its X id succeeds.
  runTool({"sh", "-c", "xdotool windowfocus --sync " + std::to_string(xid) + " && xdotool key " + key});
}

// Captures the whole window and saves it as a PNG under QUILLON_SCREENSHOT_DIR. The caller owns
// the returned pixbuf and must unref it; it is null when capture fails. Save errors are ignored.
GdkPixbuf* screenshot(GtkWidget* toplevel, const std::string& name) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (shot != nullptr) {
    const std::string path = std::string(QUILLON_SCREENSHOT_DIR) + "/" + name;
    gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  }
  return shot;
}

// Depth-first search that returns the first GtkMenuButton found, or null.
GtkWidget* findMenuButton(GtkWidget* widget) {
  if (GTK_IS_MENU_BUTTON(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* it = children; it != nullptr && found == nullptr; it = it->next) {
    found = findMenuButton(GTK_WIDGET(it->data));
  }
  g_list_free(children);
  return found;
}

// Only mapped toplevels with exactly this title count. The loop runs to the end, so the last match
// wins; null when none matches.
GtkWidget* findVisibleWindow(const char* title) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* it = toplevels; it != nullptr; it = it->next) {
    GtkWindow* window = GTK_WINDOW(it->data);
    const char* windowTitle = gtk_window_get_title(window);
    if (windowTitle != nullptr && std::string(windowTitle) == title && gtk_widget_get_mapped(GTK_WIDGET(window))) {
      found = GTK_WIDGET(window);
    }
  }
  g_list_free(toplevels);
  return found;
}

// A list of steps, each an action followed by a condition to wait for.
class Script {
 public:
  // action may be null. done is polled once per tick until it returns true or timeoutMs passes.
  struct Step {
    std::string name;
    std::function<void()> action;
    std::function<bool()> done;
    int timeoutMs = 30000;
  };

  Script(CDialog& dialog, std::vector<Step> steps) : dialog_(dialog), steps_(std::move(steps)) {}

  // GLib timeout callback: G_SOURCE_REMOVE stops the timer for good.
  static gboolean Tick(gpointer data) {
    auto* script = static_cast<Script*>(data);
    return script->Advance() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }

  // Empty unless a step timed out.
  std::string failure;

 private:
  // A step's first tick only runs its action; done is first checked on the next tick. Each failed
  // check adds kTickMs, so with the default 30000 the step fails on its 301st failed check.
  bool Advance() {
    if (index_ >= steps_.size()) return false;
    Step& step = steps_[index_];
    if (!started_) {
      started_ = true;
      waitedMs_ = 0;
      if (step.action) step.action();
      return true;
    }
    if (step.done()) {
      ++index_;
      started_ = false;
      return true;
    }
    waitedMs_ += kTickMs;
    if (waitedMs_ > step.timeoutMs) {
      failure = "timed out: " + step.name;
      // Ends DoModal with -2 so the test does not hang and cannot see IDOK.
      dialog_.EndDialog(-2);
      return false;
    }
    return true;
  }

  CDialog& dialog_;
  std::vector<Step> steps_;
  size_t index_ = 0;
  bool started_ = false;
  int waitedMs_ = 0;
};

// Darkest pixel and number of distinct grey levels in a rectangle.
std::pair<int, int> previewContent(GdkPixbuf* shot, int left, int top, int width, int height) {
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  int darkest = 255;
  std::vector<bool> seen(256, false);
  for (int y = top; y < top + height && y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = left; x < left + width && x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* at = pixels + y * stride + x * channels;
      darkest = std::min<int>(darkest, at[1]);
      seen[at[1]] = true;
    }
  }
  return {darkest, static_cast<int>(std::count(seen.begin(), seen.end(), true))};
}

TEST(QuillonWindow, OpenScanCloseAboutAndEnter) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  gchar* xdotool = g_find_program_in_path("xdotool");
  if (xdotool == nullptr) GTEST_SKIP() << "xdotool is not installed";
  g_free(xdotool);

  const fs::path previous = fs::current_path();
  const fs::path folder = fs::temp_directory_path() / ("quillon_gui_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);

  CQuillonApp app;
  CQuillonDlg dialog;
  app.m_pMainWnd = &dialog;
  auto button = [&](int id) { return AfxGetWidget(dialog.GetDlgItem(id)); };
  auto status = [&] { return dialog.GetDlgItem(IDC_STATUS)->GetWindowText(); };
  auto toplevel = [&] { return AfxGetWidget(&dialog); };
  std::string mainShotInfo;
  int previewDarkest = 255;
  int previewLevels = 0;
  // Shared by the fixed waits: reset in a step's action, then advanced by each poll.
  int waited = 0;

  Script script(
      dialog,
      {
          {"window shown", nullptr, [&] { return toplevel() != nullptr && gtk_widget_get_mapped(toplevel()); }},
          {"Open Device", [&] { clickWidget(button(IDC_OPEN_DEVICE)); },
           [&] { return status() == "DEVICE_OPEN_SUCCESS"; }},
          {"Finger Scan", [&] { clickWidget(button(IDC_FINGER_SCAN)); }, [&] { return status() == "FUNCTION_SUCCESS"; },
           60000},
          {"preview painted", [&] { waited = 0; }, [&] { return (waited += kTickMs) >= 1000; }},
          {"screenshot",
           [&] {
             // An ASSERT inside the lambda only leaves the lambda. previewDarkest then stays 255,
             // and the check after DoModal fails.
             GdkPixbuf* shot = screenshot(toplevel(), "quillon_gui.png");
             ASSERT_NE(shot, nullptr);
             GtkWidget* picture = button(IDC_PICTURE);
             gint x = 0;
             gint y = 0;
             gtk_widget_translate_coordinates(picture, toplevel(), 0, 0, &x, &y);
             // The picture control's rectangle in window coordinates, the same frame the
             // screenshot uses.
             std::tie(previewDarkest, previewLevels) =
                 previewContent(shot, x, y, gtk_widget_get_allocated_width(picture),
                                gtk_widget_get_allocated_height(picture));
             g_object_unref(shot);
           },
           [] { return true; }},
          {"window menu", [&] { clickWidget(findMenuButton(toplevel())); },
           [&] {
             GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(findMenuButton(toplevel()))));
             return menu != nullptr && gtk_widget_get_mapped(menu);
           }},
          {"about entry",
           [&] {
             // The about entry should be the menu's last child. GTK shows its mnemonic with an
             // underscore where the menu item test sees an ampersand.
             GtkWidget* menu = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(findMenuButton(toplevel()))));
             GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
             GtkWidget* last = GTK_WIDGET(g_list_last(items)->data);
             EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(last)), "Quillon 정보(_A)...");
             g_list_free(items);
             if (GdkPixbuf* shot = screenshot(gtk_widget_get_toplevel(menu), "quillon_menu.png")) g_object_unref(shot);
             clickWidget(last);
           },
           [&] { return findVisibleWindow("Quillon 정보") != nullptr; }},
          {"about screenshot", [&] { waited = 0; },
           [&] {
             // Waits 800 ms so the about box is drawn before the screenshot.
             if ((waited += kTickMs) < 800) return false;
             GdkPixbuf* shot = screenshot(findVisibleWindow("Quillon 정보"), "quillon_about.png");
             if (shot != nullptr) g_object_unref(shot);
             return true;
           }},
          {"about closed by Enter", [&] { pressKey(findVisibleWindow("Quillon 정보"), "Return"); },
           [&] { return findVisibleWindow("Quillon 정보") == nullptr; }},
          {"Close Device", [&] { clickWidget(button(IDC_CLOSE_DEVICE)); },
           [&] { return status() == "DEVICE_CLOSE_SUCCESS"; }},
          {"Enter ends the dialog", [&] { pressKey(toplevel(), "Return"); }, [] { return false; }},
      });
  // The timer is added before DoModal so the script runs inside the dialog's modal loop, and
  // removed once it returns.
  const guint source = g_timeout_add(kTickMs, Script::Tick, &script);
  const INT_PTR result = dialog.DoModal();
  g_source_remove(source);
  app.m_pMainWnd = nullptr;

  EXPECT_EQ(script.failure, "");
  EXPECT_EQ(result, IDOK);
  // 72416 pixel bytes plus the 1078-byte header.
  EXPECT_EQ(fs::file_size(folder / "finger.bmp"), 72416u + 1078u);
  EXPECT_EQ(fs::file_size(folder / "finger.raw"), 72416u);
  // The preview shows a fingerprint: dark ridges and many grey levels.
  EXPECT_LT(previewDarkest, 120);
  EXPECT_GT(previewLevels, 40);

  fs::current_path(previous);
  fs::remove_all(folder);
}

// Copies the GLib string and frees it; empty when the widget has no tip.
std::string toolTip(GtkWidget* widget) {
  gchar* text = gtk_widget_get_tooltip_text(widget);
  std::string copy = text != nullptr ? text : "";
  g_free(text);
  return copy;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CloseWay {
  const char* name;
  // Closing the window's close button is simulated with gtk_window_close.
  bool escape;  // else the window's close button (a delete event)
};

class QuillonSlowScan : public ::testing::TestWithParam<CloseWay> {};

// A slow scan (the simulated scanner holding each scan while the main loop
// runs, as a real reader does): the buttons are disabled while it runs and
// come back after it; closing the window or Escape during a scan cancels it,
// the program's dialog ends at once and no file is written. The preview's
// tip names the scanner in use.
TEST_P(QuillonSlowScan, ButtonsDisabledDuringScanAndCloseCancels) {
  if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  gchar* xdotool = g_find_program_in_path("xdotool");
  if (xdotool == nullptr) GTEST_SKIP() << "xdotool is not installed";
  g_free(xdotool);

  const fs::path previous = fs::current_path();
  const fs::path folder = fs::temp_directory_path() / ("quillon_slow_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  ::setenv("KESTROM_SCANNER", "simulated", 1);

  CQuillonApp app;
  CQuillonDlg dialog;
  app.m_pMainWnd = &dialog;
  auto widget = [&](int id) { return AfxGetWidget(dialog.GetDlgItem(id)); };
  auto status = [&] { return dialog.GetDlgItem(IDC_STATUS)->GetWindowText(); };
  auto toplevel = [&] { return AfxGetWidget(&dialog); };
  // True only when all three buttons have the asked sensitivity.
  auto buttonsSensitive = [&](bool sensitive) {
    for (int id : {IDC_OPEN_DEVICE, IDC_FINGER_SCAN, IDC_CLOSE_DEVICE}) {
      if ((gtk_widget_get_sensitive(widget(id)) != FALSE) != sensitive) return false;
    }
    return true;
  };
  // Captured by the script's steps and checked after DoModal returns.
  std::vector<uint8_t> firstScan;
  std::string tipWhenOpen;
  std::chrono::steady_clock::time_point closedAt;

  Script script(
      dialog,
      {
          {"window shown", nullptr, [&] { return toplevel() != nullptr && gtk_widget_get_mapped(toplevel()); }},
          {"Open Device, scans of 1.5 s",
           [&] {
             ::setenv("KESTROM_SCANNER_DELAY_MS", "1500", 1);
             // The delay variable is changed only between a close and the next open.
             clickWidget(widget(IDC_OPEN_DEVICE));
           },
           [&] { return status() == "DEVICE_OPEN_SUCCESS"; }},
          {"scan starts, buttons disabled",
           [&] {
             // Read while the device is open, before any scan.
             tipWhenOpen = toolTip(widget(IDC_PICTURE));
             clickWidget(widget(IDC_FINGER_SCAN));
           },
           [&] { return buttonsSensitive(false); }},
          {"scan ends, buttons back", nullptr,
           [&] { return status() == "FUNCTION_SUCCESS" && buttonsSensitive(true); }},
          {"Close Device", [&] { clickWidget(widget(IDC_CLOSE_DEVICE)); },
           [&] { return status() == "DEVICE_CLOSE_SUCCESS"; }},
          {"Open Device, scans of a minute",
           [&] {
             // Read before the long scan so the end can show that the cancelled scan left it
             // unchanged.
             firstScan = fileBytes(folder / "finger.raw");
             ::setenv("KESTROM_SCANNER_DELAY_MS", "60000", 1);
             clickWidget(widget(IDC_OPEN_DEVICE));
           },
           [&] { return status() == "DEVICE_OPEN_SUCCESS"; }},
          {"long scan starts", [&] { clickWidget(widget(IDC_FINGER_SCAN)); }, [&] { return buttonsSensitive(false); }},
          {"closed during the scan",
           [&] {
             // Start time for measuring how soon DoModal returns after the close.
             closedAt = std::chrono::steady_clock::now();
             if (GetParam().escape) {
               pressKey(toplevel(), "Escape");
             } else {
               gtk_window_close(GTK_WINDOW(toplevel()));
             }
           },
           [] { return false; }},
      });
  const guint source = g_timeout_add(kTickMs, Script::Tick, &script);
  const INT_PTR result = dialog.DoModal();
  // Taken right after DoModal returns, before any cleanup.
  const auto closing = std::chrono::steady_clock::now() - closedAt;
  g_source_remove(source);
  app.m_pMainWnd = nullptr;
  // The last step opened the device and nothing in the dialog closed it, so it is closed here.
  Finger_CloseDevice();
  ::unsetenv("KESTROM_SCANNER");
  ::unsetenv("KESTROM_SCANNER_DELAY_MS");

  EXPECT_EQ(script.failure, "");
  EXPECT_EQ(result, IDCANCEL);
  // Ended by the cancel, long before the minute the scan would have taken.
  EXPECT_LT(closing, std::chrono::seconds(5));
  EXPECT_NE(tipWhenOpen.find("Scanner: simulated scanner (images from "), std::string::npos) << tipWhenOpen;
  // The first scan's files, untouched by the cancelled one; nothing else.
  EXPECT_EQ(firstScan.size(), 72416u);
  EXPECT_EQ(fileBytes(folder / "finger.raw"), firstScan);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"finger.bmp", "finger.raw"}));

  fs::current_path(previous);
  fs::remove_all(folder);
}

// One run closes with the window's close button, the other with Escape.
INSTANTIATE_TEST_SUITE_P(Ways, QuillonSlowScan,
                         ::testing::Values(CloseWay{"CloseButton", false}, CloseWay{"Escape", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
