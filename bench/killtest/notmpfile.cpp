// LD_PRELOAD shim: every open with O_TMPFILE fails with EOPNOTSUPP, as on file systems without
// unnamed temporary files (vfat, some network file systems). Everything else opens as usual.

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>

namespace {

bool Unnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

mode_t ModeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || Unnamed(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Fn>
Fn Real(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

}  // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const OpenFn real = Real<OpenFn>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const OpenFn real = Real<OpenFn>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const OpenAtFn real = Real<OpenAtFn>("openat");
    return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = ModeOf(flags, args);
    va_end(args);
    if (Unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const OpenAtFn real = Real<OpenAtFn>("openat64");
    return real(dir, path, flags, mode);
}

}  // extern "C"
