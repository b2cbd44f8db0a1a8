// The job watcher's window: one held job at a time (the others wait their
// turn behind it), with its name, printer, pages and copies, the pane of
// the job's queue through the pane's host adapter, and what the user does
// with the job: Print, Print without parameters, Cancel Job.
#ifndef CHROMA_TOOLS_JOBWATCH_JOBWINDOW_H
#define CHROMA_TOOLS_JOBWATCH_JOBWINDOW_H

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "HeldJob.h"
#include "PaneHost.h"

class JobWindow {
 public:
  // What the user asked for the shown job; kLeave: the window was closed
  // (the job stays held).
  enum Action { kPrint, kPrintWithout, kCancelJob, kLeave };
  typedef void (*ActionHandler)(Action action, void *data);

  // root: the installation root the pane's extension paths lie under.
  JobWindow(std::string root, ActionHandler handler, void *data);
  ~JobWindow();
  JobWindow(const JobWindow &) = delete;
  JobWindow &operator=(const JobWindow &) = delete;

  // Shows the job with the pane of its queue, its session's tickets
  // carrying the job's copies, orientation and media (the queue's default
  // media when the job names none); false (nothing shown) when the pane is
  // not offered for the queue.
  bool show(const HeldJob &job, const std::string &media, size_t waiting);
  // How many held jobs wait, the shown one included.
  void setWaiting(size_t waiting);
  // The window hidden and the pane released.
  void hide();
  bool showing() const { return host_ != nullptr; }

  PaneHost *host() const { return host_.get(); }
  GtkWindow *window() const { return GTK_WINDOW(window_); }
  // A message over the window, which stays usable.
  void tell(const std::string &primary, const std::string &secondary);

 private:
  static void OnButton(GtkButton *button, gpointer self);
  static gboolean OnDelete(GtkWidget *, GdkEvent *, gpointer self);
  static void OnExchange(bool running, void *self);
  void setBusy(bool busy);

  std::string root_;
  ActionHandler handler_;
  void *data_;
  GtkWidget *window_ = nullptr;
  GtkWidget *heading_ = nullptr;
  GtkWidget *reason_ = nullptr;  // why its sender held it, when it said
  GtkWidget *jobName_ = nullptr, *printer_ = nullptr, *pages_ = nullptr, *copies_ = nullptr;
  GtkWidget *waiting_ = nullptr;
  GtkWidget *place_ = nullptr;  // where the pane sits
  GtkWidget *print_ = nullptr, *printWithout_ = nullptr, *cancelJob_ = nullptr;
  std::unique_ptr<PaneHost> host_;
};

#endif
