#pragma once

// The list of a folder's item files, in the order their items are numbered.

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::pimdir {

struct ItemFile {
    QString relativePath;  // below the folder's directory
    QString uniqueName;    // a Maildir file's name without its flags; else the file name
};

// How many item files a folder has and how many bytes their names take (each with a NUL): what
// the list of them is sized by, once, before they are listed.
struct FileTally {
    size_t files = 0;
    size_t nameBytes = 0;
};

// A file name as text: the bytes as the system decodes file names.
QString DecodeFileName(std::string_view name);
bool IsAsciiByte(char c);
// Letter case ignored first, then as given.
bool FileNameLess(const QString& a, const QString& b);

// A folder's item files. The names are kept as the directory gives them (bytes, one block for
// all, an offset per file) and decoded only for the file asked for.
//
// Up to `memoryBytes` of names the list stays in memory. Past that (a folder of a hundred
// thousand mails and more) it goes to an unnamed scratch file in the temporary folder: sorted
// there in runs of that size, merged, and read back a block of names at a time. So a folder of
// millions of mails costs the same few megabytes as one of a hundred thousand.
//
// Not for two threads at once: reading a block back changes what the list holds in memory.
// Share() gives another thread a list of its own over the same files.
class ItemFiles {
public:
    static constexpr size_t kMemoryBytes = size_t{2} << 20;

    explicit ItemFiles(bool maildir, size_t memoryBytes = kMemoryBytes);
    ItemFiles(ItemFiles&&) = default;
    ItemFiles& operator=(ItemFiles&&) = default;
    ItemFiles(const ItemFiles&) = delete;
    ItemFiles& operator=(const ItemFiles&) = delete;

    // Another list of the same files, once they are sorted, for another thread: the names are
    // shared, not copied, and stay those listed here however the folder changes meanwhile.
    ItemFiles Share() const;

    size_t Size() const { return size_; }
    ItemFile At(size_t index) const;
    // The name as the directory gives it, valid until a file of another block is asked for.
    const char* RawName(size_t index) const;
    // Whether the file lies in new/ (a Maildir's).
    bool InNew(size_t index) const;

    // Room for that many files (up to what stays in memory), so that listing copies nothing.
    void Reserve(const FileTally& tally);
    // Throws outlook::Error when the scratch file cannot be written.
    void Add(std::string_view name, bool inNew);
    // Puts the files in their order, once all are added. Both orders are those of the decoded
    // names compared as text (UTF-16 code units); where two names first differ in ASCII
    // characters their bytes decide, without decoding.
    //   Maildir: by unique name, then cur/ before new/, then name.
    //   Others: by name, letter case ignored first, then as given; names of digits alone by
    //   their number.
    void Sort();

private:
    // The scratch file's descriptor, closed with the last list that reads it.
    struct Scratch {
        int fd = -1;
        Scratch() = default;
        Scratch(const Scratch&) = delete;
        Scratch& operator=(const Scratch&) = delete;
        ~Scratch();
    };
    struct Run {
        uint64_t begin = 0;
        uint64_t end = 0;
    };

    bool Before(std::string_view a, bool aNew, std::string_view b, bool bNew) const;
    uint64_t SortPrefix(std::string_view name) const;
    ItemFile Decoded(std::string_view name, bool inNew) const;
    static std::string_view NameIn(const std::string& names, uint32_t entry);
    // The entry of `index` in memory, its block read back first when the list is spilled.
    uint32_t EntryOf(size_t index) const;
    void SortInMemory();
    void SpillRun();
    void MergeRuns();
    void LoadBlock(size_t block) const;
    void Write(const std::string& bytes);

    // A sorted list kept in memory.
    struct InMemory {
        std::string names;
        std::vector<uint32_t> entries;
    };
    // A sorted list in the scratch file: where each block of it starts (and where the last ends).
    struct Spilled {
        std::shared_ptr<const Scratch> scratch;
        std::vector<uint64_t> blocks;
    };

    const std::string& Names() const;
    const std::vector<uint32_t>& Entries() const;

    bool maildir_;
    size_t memoryBytes_;
    size_t size_ = 0;
    // While listing: the run being listed, and the scratch file's runs so far.
    std::string names_;              // every name followed by a NUL
    std::vector<uint32_t> entries_;  // offset into names_ << 1 | in new/
    std::shared_ptr<Scratch> scratch_;
    uint64_t scratchEnd_ = 0;
    std::vector<Run> runs_;
    // Once sorted: the list, shared by the lists Share() gives; of one spilled, the block read
    // back last, this list's own.
    std::shared_ptr<const InMemory> sorted_;
    std::shared_ptr<const Spilled> spilled_;
    mutable InMemory block_;
    mutable size_t loadedBlock_ = SIZE_MAX;
};

}  // namespace tw::pimdir
