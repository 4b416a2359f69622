// Win32 back end of the worker thread and its lock: a critical section and one auto-reset
// event a channel (an event set while nobody waits lets the next wait through at once, so no
// wake-up is lost).
#include <windows.h>
#include <stdlib.h>

#include "platform/system.h"
#include "platform/worker_thread.h"

namespace {

struct Start {
    void (*run)(void*);
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start) {
    Start copy = *static_cast<Start*>(start);
    free(start);
    copy.run(copy.argument);
    return 0;
}

}  // namespace

bool WorkerThread::Start(void (*run)(void*), void* argument) {
    if (started)
        return false;
    // The file calls of both threads ask for the system's version: settled here, before the
    // second thread may ask too.
    NtMajorVersion();
    ::Start* start = static_cast<::Start*>(malloc(sizeof(::Start)));
    if (start == nullptr)
        return false;
    start->run = run;
    start->argument = argument;
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        free(start);
        return false;
    }
    handle = reinterpret_cast<intptr_t>(thread);
    started = true;
    return true;
}

void WorkerThread::Join() {
    if (!started)
        return;
    HANDLE thread = reinterpret_cast<HANDLE>(handle);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    started = false;
}

struct SharedLock::State {
    CRITICAL_SECTION section;
    HANDLE channels[SHARED_LOCK_CHANNELS];
};

SharedLock::SharedLock() : state(static_cast<State*>(malloc(sizeof(State)))) {
    if (state == nullptr)
        return;
    bool made = true;
    for (int i = 0; i < SHARED_LOCK_CHANNELS; i++) {
        state->channels[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        made = made && state->channels[i] != nullptr;
    }
    if (!made) {
        for (int i = 0; i < SHARED_LOCK_CHANNELS; i++)
            if (state->channels[i] != nullptr)
                CloseHandle(state->channels[i]);
        free(state);
        state = nullptr;
        return;
    }
    InitializeCriticalSection(&state->section);
}

SharedLock::~SharedLock() {
    if (state == nullptr)
        return;
    DeleteCriticalSection(&state->section);
    for (int i = 0; i < SHARED_LOCK_CHANNELS; i++)
        CloseHandle(state->channels[i]);
    free(state);
}

void SharedLock::Lock() {
    EnterCriticalSection(&state->section);
}

void SharedLock::Unlock() {
    LeaveCriticalSection(&state->section);
}

void SharedLock::Wait(int channel) {
    LeaveCriticalSection(&state->section);
    WaitForSingleObject(state->channels[channel], INFINITE);
    EnterCriticalSection(&state->section);
}

void SharedLock::Wake(int channel) {
    SetEvent(state->channels[channel]);
}
