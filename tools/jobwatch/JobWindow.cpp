// The job watcher's window.
#include "JobWindow.h"

#include <cstdio>

#include "HostPlace.h"
#include "JobSettings.h"

namespace {

const char kTrace[] = "chroma-jobwatch:";

GtkWidget *ValueLabel(GtkGrid *grid, int row, const char *caption) {
  GtkWidget *name = gtk_label_new(caption);
  gtk_widget_set_halign(name, GTK_ALIGN_END);
  gtk_style_context_add_class(gtk_widget_get_style_context(name), "dim-label");
  GtkWidget *value = gtk_label_new("");
  gtk_widget_set_halign(value, GTK_ALIGN_START);
  gtk_label_set_ellipsize(GTK_LABEL(value), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(value), 48);
  gtk_grid_attach(grid, name, 0, row, 1, 1);
  gtk_grid_attach(grid, value, 1, row, 1, 1);
  return value;
}

}  // namespace

JobWindow::JobWindow(std::string root, ActionHandler handler, void *data)
    : root_(std::move(root)), handler_(handler), data_(data) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), "Held Print Job");
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(box), 18);
  gtk_container_add(GTK_CONTAINER(window_), box);

  // What the job is.
  heading_ = gtk_label_new("");
  gtk_widget_set_halign(heading_, GTK_ALIGN_START);
  gtk_label_set_line_wrap(GTK_LABEL(heading_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(heading_), 56);
  gtk_box_pack_start(GTK_BOX(box), heading_, FALSE, FALSE, 0);
  reason_ = gtk_label_new("");
  gtk_widget_set_halign(reason_, GTK_ALIGN_START);
  gtk_label_set_xalign(GTK_LABEL(reason_), 0);
  gtk_label_set_line_wrap(GTK_LABEL(reason_), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(reason_), 56);
  gtk_box_pack_start(GTK_BOX(box), reason_, FALSE, FALSE, 0);
  GtkWidget *grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 4);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  jobName_ = ValueLabel(GTK_GRID(grid), 0, "Job:");
  printer_ = ValueLabel(GTK_GRID(grid), 1, "Printer:");
  pages_ = ValueLabel(GTK_GRID(grid), 2, "Pages:");
  copies_ = ValueLabel(GTK_GRID(grid), 3, "Copies:");
  gtk_box_pack_start(GTK_BOX(box), grid, FALSE, FALSE, 0);

  // The pane, in a frame of its own.
  GtkWidget *frame = gtk_frame_new(nullptr);
  place_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(place_), 12);
  gtk_container_add(GTK_CONTAINER(frame), place_);
  gtk_box_pack_start(GTK_BOX(box), frame, FALSE, FALSE, 0);

  waiting_ = gtk_label_new("");
  gtk_widget_set_halign(waiting_, GTK_ALIGN_START);
  gtk_box_pack_start(GTK_BOX(box), waiting_, FALSE, FALSE, 0);

  // What to do with the job.
  GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  cancelJob_ = gtk_button_new_with_mnemonic("_Cancel Job");
  printWithout_ = gtk_button_new_with_mnemonic("Print _without parameters");
  print_ = gtk_button_new_with_mnemonic("_Print");
  for (GtkWidget *b : {cancelJob_, printWithout_, print_}) {
    gtk_container_add(GTK_CONTAINER(buttons), b);
    g_signal_connect(b, "clicked", G_CALLBACK(OnButton), this);
  }
  gtk_style_context_add_class(gtk_widget_get_style_context(print_), "suggested-action");
  gtk_style_context_add_class(gtk_widget_get_style_context(cancelJob_), "destructive-action");
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
}

JobWindow::~JobWindow() {
  host_.reset();
  gtk_widget_destroy(window_);
}

bool JobWindow::show(const HeldJob &job, const std::string &media, size_t waiting) {
  hide();
  // The pane first: a queue whose pane is not offered shows nothing.
  host_.reset(new PaneHost(GTK_WINDOW(window_), GTK_CONTAINER(place_), root_));
  host_->setExchangeListener(OnExchange, this);
  GtkPrintSettings *settings = CreateJobPrintSettings(job);
  GtkPageSetup *pageSetup = CreateJobPageSetup(job, media);
  bool shown = host_->showQueue(job.queue, settings, pageSetup);
  g_object_unref(settings);
  g_object_unref(pageSetup);
  if (!shown) {
    hide();
    return false;
  }

  const std::string title = job.name.empty() ? "job " + std::to_string(job.id) : job.name;
  gchar *heading = g_markup_printf_escaped(
      "<b>“%s” is held until you choose its job parameters.</b>", title.c_str());
  gtk_label_set_markup(GTK_LABEL(heading_), heading);
  g_free(heading);
  gtk_label_set_text(GTK_LABEL(jobName_), (title + " (job " + std::to_string(job.id) + ")").c_str());
  gtk_label_set_text(GTK_LABEL(printer_), job.printerName.empty() ? job.queue.c_str() : job.printerName.c_str());
  gtk_label_set_text(GTK_LABEL(pages_), job.pages > 0 ? std::to_string(job.pages).c_str() : "not known");
  gtk_label_set_text(GTK_LABEL(copies_), std::to_string(job.copies).c_str());
  gtk_label_set_text(GTK_LABEL(reason_), job.heldForParameters.c_str());
  setWaiting(waiting);
  setBusy(false);
  gtk_widget_show_all(window_);
  if (job.heldForParameters.empty()) gtk_widget_hide(reason_);
  gtk_widget_grab_focus(print_);
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

void JobWindow::setWaiting(size_t waiting) {
  if (waiting <= 1) {
    gtk_label_set_text(GTK_LABEL(waiting_), "");
    gtk_widget_hide(waiting_);
    return;
  }
  std::string text = std::to_string(waiting - 1) + (waiting == 2 ? " more held job waits" : " more held jobs wait") +
                     " after this one.";
  gtk_label_set_text(GTK_LABEL(waiting_), text.c_str());
  gtk_widget_show(waiting_);
}

void JobWindow::hide() {
  host_.reset();
  // The pane's place is emptied with its host.
  GList *children = gtk_container_get_children(GTK_CONTAINER(place_));
  for (GList *c = children; c; c = c->next) gtk_widget_destroy(GTK_WIDGET(c->data));
  g_list_free(children);
  gtk_widget_hide(window_);
}

void JobWindow::tell(const std::string &primary, const std::string &secondary) {
  Tell(GTK_WINDOW(window_), GTK_MESSAGE_ERROR, primary, secondary, false);
}

void JobWindow::setBusy(bool busy) {
  // While an exchange runs, Print waits for its result; the job can still
  // be cancelled or printed without parameters.
  gtk_widget_set_sensitive(print_, !busy);
}

void JobWindow::OnButton(GtkButton *button, gpointer self) {
  JobWindow *w = static_cast<JobWindow *>(self);
  if (!w->host_) return;
  GtkWidget *b = GTK_WIDGET(button);
  w->handler_(b == w->print_ ? kPrint : b == w->printWithout_ ? kPrintWithout : kCancelJob, w->data_);
}

gboolean JobWindow::OnDelete(GtkWidget *, GdkEvent *, gpointer self) {
  JobWindow *w = static_cast<JobWindow *>(self);
  if (w->host_) w->handler_(kLeave, w->data_);
  return TRUE;  // the window is hidden, not destroyed
}

void JobWindow::OnExchange(bool running, void *self) {
  JobWindow *w = static_cast<JobWindow *>(self);
  std::fprintf(stderr, "%s exchange %s\n", kTrace, running ? "running" : "ended");
  w->setBusy(running);
}
