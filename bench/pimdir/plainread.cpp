// plainread DIR...: the floor under any export, reading every file of the trees once: nftw, then
// open, read to the end and close for each regular file, nothing parsed. Prints the files and
// bytes read. The benchmark script sets the export's time against this one's.

#include <cstdio>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

long long g_files = 0;
long long g_bytes = 0;

int ReadOne(const char* path, const struct stat*, int type, struct FTW*)
{
    if (type != FTW_F)
        return 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    static char buffer[64 * 1024];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        g_bytes += got;
    close(fd);
    ++g_files;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: plainread DIR...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        if (nftw(argv[i], ReadOne, 64, FTW_PHYS) != 0) {
            std::perror(argv[i]);
            return 1;
        }
    }
    std::printf("plainread: %lld files, %.1f MB\n", g_files, static_cast<double>(g_bytes) / (1024.0 * 1024.0));
    return 0;
}
