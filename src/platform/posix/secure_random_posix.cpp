// POSIX back end of the secure random source: getrandom() where the C library offers it,
// else /dev/urandom.
#include "platform/secure_random.h"

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 25))
#include <sys/random.h>
#define ZEP_HAVE_GETRANDOM 1
#endif

#include "platform/wipe.h"

namespace {

bool FromUrandom(uint8_t* out, size_t size) {
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        ssize_t got = read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    close(fd);
    return done == size;
}

}  // namespace

bool SecureRandomBytes(void* buffer, size_t size) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    bool ok = true;
#ifdef ZEP_HAVE_GETRANDOM
    size_t done = 0;
    while (done < size) {
        ssize_t got = getrandom(out + done, size - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    // Kernels older than the call report ENOSYS; the device gives the same bytes.
    if (done < size)
        ok = FromUrandom(out + done, size - done);
#else
    ok = FromUrandom(out, size);
#endif
    if (!ok)
        WipeMemory(buffer, size);
    return ok;
}
