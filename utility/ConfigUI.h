// One utility window: the settings of one printer, its pop-up for the
// "EnhancedUI" flag, its host-name field and its Apply button.
#ifndef CHROMA_UTILITY_CONFIGUI_H
#define CHROMA_UTILITY_CONFIGUI_H

#include <Carbon/Carbon.h>

#include "ConfigParams.h"

// Owned by its window: deleted when the window receives its closed event.
class ConfigUI {
 public:
  // Makes the window from the nib for the printer and shows the printer's
  // settings in it; the window stays hidden.
  ConfigUI(CFStringRef printerName, IBNibRef nibRef);
  ~ConfigUI();
  ConfigUI(const ConfigUI &) = delete;
  ConfigUI &operator=(const ConfigUI &) = delete;

  // The window "MainWindow", titled for the printer and marked with its name.
  OSStatus CreateUtilityWindow(CFStringRef printerName, IBNibRef nibRef);
  // The Apply button's handler.
  OSStatus InitUtilityWindowElements(CFStringRef printerName);
  // Stores the window's values and writes the file; reverts the window and
  // the values when the write fails.
  void ApplyChanges();

  static OSStatus ApplyButtonHandler(EventHandlerCallRef callRef, EventRef event, void *userData);
  static OSStatus WindowEventHandler(EventHandlerCallRef callRef, EventRef event, void *userData);

  WindowRef utilityWindow;
  EventHandlerRef windowHandlerRef;
  EventHandlerUPP windowHandlerUPP;
  ControlRef enhancedUIPopup;
  EventHandlerRef applyHandlerRef;
  EventHandlerUPP applyHandlerUPP;
  ControlRef hostNameField;
  ConfigParams *configParams;
};

#endif
