// Heap allocation and the growable containers: GrowArray (bytes, UTF-16 units, 32-bit
// integers) and StringList (narrow strings with optional UTF-16 twins). Running out of memory
// in a container is a fault (platform/fault.h).
#pragma once
#include <string.h>
#include "platform/fault.h"
#include "platform/platform_types.h"

// The process heap; memory is not zeroed and failures give null (nothing is reported).
void* HeapAllocate(size_t bytes);
void HeapRelease(void* pointer);                // null does nothing
void* HeapResize(void* pointer, size_t bytes);  // null: HeapAllocate

// T is a plain type (uint8_t, wchar16, int32_t): items are moved by byte copies and new
// items are not initialised.
template <typename T>
class GrowArray {
public:
    GrowArray() : items(nullptr), count(0), capacity(0) {}
    explicit GrowArray(int32_t n) : items(nullptr), count(0), capacity(0) {
        if (n > 0) {
            items = static_cast<T*>(HeapAllocate(sizeof(T) * (size_t)n));
            if (items == nullptr)
                FaultOutOfMemory();
            count = capacity = n;
        }
    }
    ~GrowArray() { HeapRelease(items); }

    void Clear() {
        HeapRelease(items);
        items = nullptr;
        count = capacity = 0;
    }
    // Grows count by n; the block grows by a quarter plus 32 items, or exactly to a larger need.
    void AddItems(int32_t n) {
        if (n <= 0)
            return;
        int64_t wanted = (int64_t)count + n;
        if (wanted > capacity) {
            int64_t grown = (int64_t)capacity + capacity / 4 + 32;
            int64_t newCapacity = wanted > grown ? wanted : grown;
            if (newCapacity > INT32_MAX || (uint64_t)newCapacity > SIZE_MAX / sizeof(T))
                FaultOutOfMemory();
            T* block = static_cast<T*>(HeapResize(items, sizeof(T) * (size_t)newCapacity));
            if (block == nullptr)
                FaultOutOfMemory();
            items = block;
            capacity = (int32_t)newCapacity;
        }
        count = (int32_t)wanted;
    }
    // Never shrinks the block.
    void SetCount(int32_t n) {
        if (n > capacity)
            AddItems(n - count);
        else
            count = n < 0 ? 0 : n;
    }
    void Push(T value) {
        AddItems(1);
        items[count - 1] = value;
    }
    void CopyFrom(const GrowArray& other) {
        if (&other == this)
            return;
        Clear();
        SetCount(other.count);
        if (other.count > 0)
            memcpy(items, other.items, sizeof(T) * (size_t)other.count);
    }
    T& operator[](int32_t i) { return items[i]; }
    const T& operator[](int32_t i) const { return items[i]; }

    T* items;
    int32_t count;
    int32_t capacity;

private:
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;
};

class StringList {
public:
    StringList();
    // Appends a string and, when wide is non-empty, its wide twin; returns the string's
    // offset in chars.
    int32_t AddString(const char* narrow, const wchar16* wide = nullptr);
    void Rewind();
    // Points narrow (and wide, when asked) at the next string and its twin (null when it has
    // none). False, with narrow null, after the last string.
    bool NextString(const char** narrow, const wchar16** wide = nullptr);
    // NextString, then copies into the buffers (at most size characters each, terminated).
    bool NextStringCopy(char* narrow, wchar16* wide, size_t size);
    void Reset();  // Rewind and free everything
    int32_t Count() const { return stringCount; }

    GrowArray<char> chars;
    int32_t readPos;
    GrowArray<wchar16> wideChars;
    int32_t wideReadPos;
    GrowArray<int32_t> wideOwners;
    int32_t wideOwnerPos;
    int32_t stringCount;

private:
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;
};
