// The window layer's display: GTK initialised once on the main thread (or
// found initialised by a host program), the event loop joined, and the
// application's standard command handling.
#include "HIToolbox/WindowsInternal.h"

#include <CoreFoundation/CFRunLoop.h>
#include <CoreFoundation/CFString.h>

#include <mutex>
#include <string>

#include "CoreFoundation/UTF8Text.h"

namespace hitoolbox {
namespace {

enum class DisplayState { Unknown, Present, Absent };
DisplayState gDisplay = DisplayState::Unknown;  // main thread only

// The application's standard handler: the quit command ends the loop.
OSStatus HandleApplicationCommand(EventHandlerCallRef, EventRef event, void *) {
  HICommand command;
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
      noErr)
    return eventNotHandledErr;
  if (command.commandID != kHICommandQuit) return eventNotHandledErr;
  QuitApplicationEventLoop();
  return noErr;
}

// The controls take the sizes their nib gives them: the theme's minimum
// sizes and paddings are made small for the layer's own widgets (style class
// "carbon"), so that a host's widgets keep their look.
void InstallControlStyle() {
  static const char kStyle[] =
      "button.carbon, entry.carbon, combobox.carbon button {"
      " min-height: 0; min-width: 0; padding: 2px 6px; }"
      "combobox.carbon arrow { min-height: 0; min-width: 12px; }";
  GtkCssProvider *provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void InstallStandardHandlers() {
  static const EventTypeSpec kCommand = {kEventClassCommand, kEventCommandProcess};
  InstallEventHandler(GetApplicationEventTarget(), HandleApplicationCommand, 1, &kCommand, nullptr, nullptr);
}

}  // namespace

void RegisterTypeNames() {
  static std::once_flag once;
  std::call_once(once, [] {
    cf::RegisterTypeName(kTypeControl, "HIControl");
    cf::RegisterTypeName(kTypeWindow, "Window");
    cf::RegisterTypeName(kTypeNib, "IBNib");
    cf::RegisterTypeName(kTypeMenuBar, "MenuBar");
  });
}

bool EnsureDisplay() {
  // GTK belongs to the main thread.
  if (CFRunLoopGetCurrent() != CFRunLoopGetMain()) return false;
  if (gDisplay == DisplayState::Unknown) {
    // A host program that initialised GTK itself has a default display.
    bool present = gdk_display_get_default() != nullptr || gtk_init_check(nullptr, nullptr);
    gDisplay = present ? DisplayState::Present : DisplayState::Absent;
    if (present) {
      RegisterTypeNames();
      AttachEventLoop();
      InstallControlStyle();
      InstallStandardHandlers();
    }
  }
  return gDisplay == DisplayState::Present;
}

bool HaveDisplay() { return gDisplay == DisplayState::Present; }

std::string Utf8(CFStringRef s) { return cf::UTF8(s); }

CFStringRef CreateString(const char *utf8) { return cf::CreateStringFromUTF8(utf8 ? utf8 : ""); }

}  // namespace hitoolbox
