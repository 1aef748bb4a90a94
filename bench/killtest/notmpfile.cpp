// LD_PRELOAD shim: every open with O_TMPFILE fails with EOPNOTSUPP, as on file systems without
// unnamed temporary files (vfat, some network file systems). With TW_NO_HARDLINKS=1 in the
// environment, every linkat fails with EPERM too, as on vfat, which has no hard links either.
// Everything else works as usual.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

bool Unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

// Refuses an unnamed file; otherwise calls the C library's function of that name with the
// arguments before the flags, the flags and the mode.
template <typename... Lead>
int OpenOrRefuse(const char* name, int flags, mode_t mode, Lead... lead)
{
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    using Real = int (*)(Lead..., int, ...);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, name));
    return real(lead..., flags, mode);
}

}  // namespace

// The mode argument is there only with O_CREAT or O_TMPFILE.
#define TW_MODE_AFTER(flags)                       \
    mode_t mode = 0;                               \
    if (((flags) & O_CREAT) || Unnamed(flags)) {   \
        va_list args;                              \
        va_start(args, flags);                     \
        mode = static_cast<mode_t>(va_arg(args, int)); \
        va_end(args);                              \
    }

extern "C" {

int open(const char* path, int flags, ...)
{
    TW_MODE_AFTER(flags)
    return OpenOrRefuse("open", flags, mode, path);
}

int open64(const char* path, int flags, ...)
{
    TW_MODE_AFTER(flags)
    return OpenOrRefuse("open64", flags, mode, path);
}

int openat(int dir, const char* path, int flags, ...)
{
    TW_MODE_AFTER(flags)
    return OpenOrRefuse("openat", flags, mode, dir, path);
}

int openat64(int dir, const char* path, int flags, ...)
{
    TW_MODE_AFTER(flags)
    return OpenOrRefuse("openat64", flags, mode, dir, path);
}

int linkat(int oldDir, const char* oldPath, int newDir, const char* newPath, int flags)
{
    const char* noHardLinks = std::getenv("TW_NO_HARDLINKS");
    if (noHardLinks && std::strcmp(noHardLinks, "1") == 0) {
        errno = EPERM;
        return -1;
    }
    using Real = int (*)(int, const char*, int, const char*, int);
    const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "linkat"));
    return real(oldDir, oldPath, newDir, newPath, flags);
}

}  // extern "C"
