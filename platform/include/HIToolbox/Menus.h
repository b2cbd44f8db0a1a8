/* Menus: the application's menu bar, made from a nib (SetMenuBarFromNib).
 * Choosing an item sends kEventCommandProcess with the item's command, as a
 * typeHICommand direct object, to the active window's event target (then on
 * to the application). */
#ifndef CHROMA_HITOOLBOX_MENUS_H
#define CHROMA_HITOOLBOX_MENUS_H

#include <Carbon/CarbonEvents.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueMenuRef *MenuRef;
typedef UInt16 MenuItemIndex;
typedef UInt32 MenuCommand;

/* The command that ends the application: unless a handler takes it, the
 * application's standard handler calls QuitApplicationEventLoop. */
enum { kHICommandQuit = 'quit' };
/* HICommand attributes: the command came from a menu item. */
enum { kHICommandFromMenu = (1 << 0), kHICommandFromControl = (1 << 1) };

CF_EXTERN_C_END

#endif
