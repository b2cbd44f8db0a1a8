/* Multiprocessing Services: preemptive tasks on POSIX threads. */
#ifndef CHROMA_CARBON_MULTIPROCESSING_H
#define CHROMA_CARBON_MULTIPROCESSING_H

#include <Carbon/CarbonEvents.h>

CF_EXTERN_C_BEGIN

typedef struct OpaqueMPTaskID *MPTaskID;
typedef struct OpaqueMPQueueID *MPQueueID;
typedef UInt32 MPTaskOptions;
typedef OSStatus (*TaskProc)(void *parameter);

/* Starts a task: a thread that runs entryPoint(parameter) and ends when it
 * returns. stackSize 0 takes the default. Notification queues and options are
 * not carried: a notify queue or any option answers paramErr, as does a null
 * entry point or out pointer. The task's ID (*task) is valid while it runs. */
CF_EXPORT OSStatus MPCreateTask(TaskProc entryPoint, void *parameter, ByteCount stackSize, MPQueueID notifyQueue,
                                void *terminationParameter1, void *terminationParameter2, MPTaskOptions options,
                                MPTaskID *task);

CF_EXTERN_C_END

#endif
