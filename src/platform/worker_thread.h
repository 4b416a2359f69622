// A second thread for work that overlaps with the caller's, and the lock the two share. Each
// side waits on a channel of its own, so a wake-up always reaches the side it is meant for.
#pragma once
#include "platform/platform_types.h"

class WorkerThread {
public:
    WorkerThread() : handle(0), started(false) {}
    ~WorkerThread() { Join(); }
    // Runs run(argument) on a new thread; false when none could be started.
    bool Start(void (*run)(void*), void* argument);
    // Waits for the thread's end (nothing when none runs).
    void Join();

private:
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    intptr_t handle;
    bool started;
};

const int SHARED_LOCK_CHANNELS = 2;

class SharedLock {
public:
    SharedLock();
    ~SharedLock();
    // False when the system could not make the lock: nothing may use it then.
    bool Ready() const { return state != nullptr; }
    void Lock();
    void Unlock();
    // With the lock held: gives it up until channel is woken (or for no reason: callers check
    // their condition again), then holds it again.
    void Wait(int channel);
    // With the lock held: wakes the side waiting on channel, or the next wait on it.
    void Wake(int channel);

private:
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;
    struct State;
    State* state;
};
