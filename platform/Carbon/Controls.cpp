// Controls of the headless HIToolbox model: enabled and visible state.
#include <HIToolbox/Controls.h>

#include <atomic>

#include "CoreFoundation/Runtime.h"
#include "testing/ControlsTesting.h"

namespace {

using cf::kTypeControl;

// A new control starts enabled and visible. The two flags are independent, so hiding a control
// leaves its enabled state as it was, and being atomic they can be read and set without a lock.
class Control final : public cf::Object {
 public:
  Control() : cf::Object(kTypeControl) {}
  const char *typeName() const override { return "HIControl"; }

  std::atomic<bool> enabled{true};
  std::atomic<bool> visible{true};
};

Control *ToControl(ControlRef control) { return cf::As<Control>(control, kTypeControl); }

}  // namespace

CFTypeID HIControlGetTypeID(void) { return kTypeControl; }

/*
 * HITestingCreateControl: what the dialog's host does when it makes a button.
 */
ControlRef HITestingCreateControl(void) {
  // Initialising a function-local static runs once, even with concurrent callers, so the name is
  // registered before the first control exists. The comma expression just gives the static a
  // value.
  static const bool registered = (cf::RegisterTypeName(kTypeControl, "HIControl"), true);
  (void)registered;
  return reinterpret_cast<ControlRef>(new Control());
}

/*
 * EnableControl / DisableControl / IsControlEnabled
 */
OSStatus EnableControl(ControlRef control) {
  Control *c = ToControl(control);
  if (!c) return errUnknownControl;
  c->enabled = true;
  return noErr;
}

OSStatus DisableControl(ControlRef control) {
  Control *c = ToControl(control);
  if (!c) return errUnknownControl;
  c->enabled = false;
  return noErr;
}

Boolean IsControlEnabled(ControlRef control) {
  Control *c = ToControl(control);
  // There is no way to return an error here, so a reference that ToControl refuses reads as
  // disabled.
  return c && c->enabled;
}

/*
 * ShowControl / HideControl / IsControlVisible
 */
void ShowControl(ControlRef control) {
  // With no status to return, a reference that ToControl refuses is ignored.
  if (Control *c = ToControl(control)) c->visible = true;
}

void HideControl(ControlRef control) {
  if (Control *c = ToControl(control)) c->visible = false;
}

Boolean IsControlVisible(ControlRef control) {
  Control *c = ToControl(control);
  return c && c->visible;
}
