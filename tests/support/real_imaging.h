// Our imaging toolkit loaded by path, for what stands in front of it: the
// contract-only imaging library, and the test programs that run with that
// library and still want our toolkit's readers and test controls. The path
// is REAL_IMAGING_TOOLKIT, relative to the folder of the module that holds
// KernelMemAlloc (the library in front), so that a build tree that moves
// still finds it. Every module that asks gets the one instance: the same file
// loaded again by path is the object already loaded.
#ifndef ISISACQ_TESTS_SUPPORT_REAL_IMAGING_H
#define ISISACQ_TESTS_SUPPORT_REAL_IMAGING_H

namespace real_imaging {

// The address of the named function of our toolkit: its plain name (POSIX)
// or its stdcall-decorated one (Win32). The toolkit is loaded at the first
// call. A toolkit that cannot be loaded, or lacks the name, ends the process
// with a message: nothing that stands in front of it could go on.
void *Proc(const char *plain, const char *decorated);

// The path our toolkit is loaded from (loading it first).
const char *Path();

} // namespace real_imaging

#endif
