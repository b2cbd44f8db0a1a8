// The events by which the pane thread and a connection thread talk: class
// 'Thrc', and the parameters of the controller's initialize event.
#ifndef CHROMA_CONNECTIONTHREADEVENTS_H
#define CHROMA_CONNECTIONTHREADEVENTS_H

#include <Carbon/Carbon.h>

enum { kEventClassThreadController = 'Thrc' };
enum {
  kEventThreadUpdate = 'Updt',     // thread -> controller: connected
  kEventThreadTerminate = 'Term',  // thread -> controller: finished; thread -> itself: leave the loop
  kEventFinishWriting = 'Fnwr',    // write callback -> thread: the first texts are out
  kEventBringToFront = 'Brtf'      // pane -> thread: send a bring-to-front document
};

// Parameters of the events.
enum {
  kEventParamThreadQueue = 'Tevq',   // typeVoidPtr: the connection thread's event queue
  kEventParamSetupProc = 'Tcsu',     // typeVoidPtr
  kEventParamEntryProc = 'Tcep',     // typeVoidPtr
  kEventParamTermProc = 'Tctp',      // typeVoidPtr
  kEventParamPortNumber = 'Tcpn',    // typeSInt32
  kEventParamPaneContext = 'Tccc'    // typeVoidPtr
};

#endif
