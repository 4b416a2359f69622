// POSIX back end of the worker thread and its lock: pthreads.
#include <pthread.h>
#include <stdlib.h>

#include "platform/worker_thread.h"

namespace {

struct Start {
    void (*run)(void*);
    void* argument;
};

// Copies the pair out and frees the block before calling run, so the block is released even while
// run is still working. The return value is unused, because Join passes a null result pointer.
void* RunThread(void* start) {
    Start copy = *static_cast<Start*>(start);
    free(start);
    copy.run(copy.argument);
    return nullptr;
}

}  // namespace

// Fails while a thread is started and not yet joined. It also fails when malloc or pthread_create
// fails; in that case the block is freed here, because RunThread never gets it.
bool WorkerThread::Start(void (*run)(void*), void* argument) {
    if (started)
        return false;
    ::Start* start = static_cast<::Start*>(malloc(sizeof(::Start)));
    if (start == nullptr)
        return false;
    start->run = run;
    start->argument = argument;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, RunThread, start) != 0) {
        free(start);
        return false;
    }
    // The pthread_t is kept in the intptr_t handle and cast back in Join.
    handle = (intptr_t)thread;
    started = true;
    return true;
}

void WorkerThread::Join() {
    if (!started)
        return;
    // Clearing started after the join lets Start be called again.
    pthread_join((pthread_t)handle, nullptr);
    started = false;
}

// A single mutex serves every channel, and each channel is a condition variable that is waited on
// with that mutex.
struct SharedLock::State {
    pthread_mutex_t mutex;
    pthread_cond_t channels[SHARED_LOCK_CHANNELS];
};

// If malloc fails, state stays null and nothing is initialised; the destructor checks for this.
SharedLock::SharedLock() : state(static_cast<State*>(malloc(sizeof(State)))) {
    if (state == nullptr)
        return;
    pthread_mutex_init(&state->mutex, nullptr);
    for (int i = 0; i < SHARED_LOCK_CHANNELS; i++)
        pthread_cond_init(&state->channels[i], nullptr);
}

SharedLock::~SharedLock() {
    if (state == nullptr)
        return;
    for (int i = 0; i < SHARED_LOCK_CHANNELS; i++)
        pthread_cond_destroy(&state->channels[i]);
    pthread_mutex_destroy(&state->mutex);
    free(state);
}

void SharedLock::Lock() {
    pthread_mutex_lock(&state->mutex);
}

void SharedLock::Unlock() {
    pthread_mutex_unlock(&state->mutex);
}

// The caller must hold the lock. The mutex is released while sleeping and held again on return.
// Wakeups can come without a Wake, so callers re-check their condition in a loop, as FileReadAhead
// does.
void SharedLock::Wait(int channel) {
    pthread_cond_wait(&state->channels[channel], &state->mutex);
}

// Signals a waiter on that channel; if nobody is waiting, the signal is not kept.
void SharedLock::Wake(int channel) {
    pthread_cond_signal(&state->channels[channel]);
}
