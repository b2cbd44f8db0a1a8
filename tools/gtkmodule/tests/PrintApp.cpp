// A plain GTK application that prints one page of text through
// GtkPrintOperation, as any application does; it knows nothing of panes.
//
//   printapp [--printer QUEUE] [--dialogs N] [--no-dialog] [--setting KEY=VALUE]...
//
// --dialogs N runs N print operations one after the other, each with the
// print dialog. --no-dialog prints straight to the printer with the given
// settings. Each operation's result goes to standard output; the
// application then stays in its main loop until its window is closed or
// it gets SIGTERM.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string printer;
  int dialogs = 1;
  bool noDialog = false;
  std::vector<std::pair<std::string, std::string>> settings;
};

void DrawPage(GtkPrintOperation *, GtkPrintContext *context, gint, gpointer) {
  cairo_t *cr = gtk_print_context_get_cairo_context(context);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 24);
  cairo_move_to(cr, 72, 72);
  cairo_show_text(cr, "A page from an ordinary GTK application");
}

const char *ResultName(GtkPrintOperationResult result) {
  switch (result) {
    case GTK_PRINT_OPERATION_RESULT_APPLY: return "apply";
    case GTK_PRINT_OPERATION_RESULT_CANCEL: return "cancel";
    case GTK_PRINT_OPERATION_RESULT_IN_PROGRESS: return "in-progress";
    default: return "error";
  }
}

void PrintOnce(GtkWindow *window, const Options &options, int run) {
  GtkPrintOperation *op = gtk_print_operation_new();
  gtk_print_operation_set_n_pages(op, 1);
  gtk_print_operation_set_job_name(op, "printapp page");
  GtkPrintSettings *settings = gtk_print_settings_new();
  if (!options.printer.empty()) gtk_print_settings_set_printer(settings, options.printer.c_str());
  for (const auto &s : options.settings) gtk_print_settings_set(settings, s.first.c_str(), s.second.c_str());
  gtk_print_operation_set_print_settings(op, settings);
  g_object_unref(settings);
  g_signal_connect(op, "draw-page", G_CALLBACK(DrawPage), nullptr);
  GError *error = nullptr;
  GtkPrintOperationResult result = gtk_print_operation_run(
      op, options.noDialog ? GTK_PRINT_OPERATION_ACTION_PRINT : GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, window,
      &error);
  std::printf("printapp: run %d %s%s%s\n", run, ResultName(result), error ? " " : "", error ? error->message : "");
  std::fflush(stdout);
  if (error) g_error_free(error);
  g_object_unref(op);
}

gboolean RunAll(gpointer data) {
  auto *pair = static_cast<std::pair<GtkWindow *, Options> *>(data);
  for (int i = 1; i <= pair->second.dialogs; ++i) PrintOnce(pair->first, pair->second, i);
  std::puts("printapp: done");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char **argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("printapp: cannot open the display\n", stderr);
    return 1;
  }
  std::pair<GtkWindow *, Options> run;
  Options &options = run.second;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--printer") && i + 1 < argc) {
      options.printer = argv[++i];
    } else if (!std::strcmp(argv[i], "--dialogs") && i + 1 < argc) {
      options.dialogs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-dialog")) {
      options.noDialog = true;
    } else if (!std::strcmp(argv[i], "--setting") && i + 1 < argc) {
      std::string s = argv[++i];
      size_t eq = s.find('=');
      if (eq == std::string::npos) return 2;
      options.settings.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else {
      std::fputs("Usage: printapp [--printer QUEUE] [--dialogs N] [--no-dialog] [--setting KEY=VALUE]...\n", stderr);
      return 2;
    }
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "printapp");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 120);
  gtk_container_add(GTK_CONTAINER(window), gtk_label_new("An ordinary GTK application"));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  run.first = GTK_WINDOW(window);
  g_idle_add(RunAll, &run);
  // SIGTERM ends the application as closing its window does.
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  std::puts("printapp: closed");
  return 0;
}
