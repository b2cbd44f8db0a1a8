// Test hooks of the platform layer: Multiprocessing tasks.
#ifndef CHROMA_TESTING_TASKS_H
#define CHROMA_TESTING_TASKS_H

#include <CoreFoundation/CFBase.h>

CF_EXTERN_C_BEGIN

// Waits until every task started so far has ended and its thread is gone, so
// that what the thread held (its event queue, its run loop) has been freed.
CF_EXPORT void MPTestingJoinTasks(void);

CF_EXTERN_C_END

#endif
