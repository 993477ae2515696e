// Names the calling thread, so that top, perf and a debugger tell the client's threads
// apart (a connection has a dozen, the site a few hundred). Linux keeps 15 characters;
// longer names are cut. Any thread, for itself.
#pragma once

namespace taviro::platform {

void NameThisThread(const char* name);

}  // namespace taviro::platform
