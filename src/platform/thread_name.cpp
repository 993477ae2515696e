#include "platform/thread_name.h"

#include <pthread.h>

#include <cstring>

namespace taviro::platform {

void NameThisThread(const char* name) {
    char cut[16] = {};
    std::strncpy(cut, name, sizeof cut - 1);
    // Only cosmetic: a name the system refuses leaves the thread unnamed.
    (void)pthread_setname_np(pthread_self(), cut);
}

}  // namespace taviro::platform
