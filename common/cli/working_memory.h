// Memory of a one-shot command. A fresh page costs a trap on first touch
// (about 11 us on a virtual machine, more than the work done on it), and an
// extraction touches a few hundred of them; faulting the heap in with one
// call before the work starts costs a fraction of that.
#pragma once

#include <cstddef>
#include <string>

namespace fcc::cli {

// Keeps every later allocation of this thread's heap on pages that stay
// mapped (no release to the system between steps) and maps `bytes` of it at
// once. Best effort: where the system cannot prefault, pages fault as usual.
// For the main thread of a program doing one piece of work, not for
// libraries or worker threads.
void prefaultHeap(std::size_t bytes);

// prefaultHeap for processing the image file `path`: its working buffers are
// a few times its size. Files too large or unknown sizes are left alone.
void prefaultHeapForImage(const std::string& path);

}  // namespace fcc::cli
