#include "sources/pst/NamedPropIndex.h"

#include <dlfcn.h>
#include <libpff.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

// libpff reads an item's properties through one lookup of each named property's identifier
// in the file's map, a list it walks from the front. That lookup goes through the dynamic
// linker, so the program's own definition below answers it: it asks libpff's once per
// identifier and map, and then answers from what it was told. The lookup is libpff's own, not
// its interface: the definition is built only against the versions known to have it in this
// form (20180714 to those of 2023); with another, or one that no longer calls it this way,
// items are read as before.
#if LIBPFF_VERSION >= 20180714 && LIBPFF_VERSION < 20240101
#define TW_ANSWER_NAME_LOOKUPS 1
#endif

namespace tw::pst {
namespace {

using Lookup = int (*)(void* list, uint32_t identifier, void** entry, void** error);

// What is known of each map: per identifier, its entry, kAbsent, or nothing yet. One for the
// process, as the library asks with nothing but the map; the read-ahead's threads share it.
class Index {
public:
    int Find(Lookup lookup, void* list, uint32_t identifier, void** entry, void** error)
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        std::vector<void*>& known = maps_[list];
        if (known.size() <= identifier)
            known.resize(identifier + 1, nullptr);
        if (void* found = known[identifier]) {
            *entry = found == &kAbsent ? nullptr : found;
            return found == &kAbsent ? 0 : 1;
        }
        const int result = lookup(list, identifier, entry, error);
        if (result == 1 && *entry != nullptr)
            known[identifier] = *entry;
        else if (result == 0)
            known[identifier] = &kAbsent;
        return result;
    }

    void Forget()
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        maps_.clear();
    }

private:
    static inline char kAbsent = 0;
    std::mutex mutex_;
    std::unordered_map<void*, std::vector<void*>> maps_;
};

Index& TheIndex()
{
    static Index index;
    return index;
}

}  // namespace

void ForgetNamedPropIndex()
{
    TheIndex().Forget();
}

}  // namespace tw::pst

#ifdef TW_ANSWER_NAME_LOOKUPS
extern "C" __attribute__((visibility("default"))) int libpff_name_to_id_map_entry_get_entry_by_identifier(
    void* list, uint32_t identifier, void** entry, void** error)
{
    static const auto library =
        reinterpret_cast<tw::pst::Lookup>(dlsym(RTLD_NEXT, "libpff_name_to_id_map_entry_get_entry_by_identifier"));
    if (library == nullptr)
        return -1;
    // A libpff other than the one built against may keep its map otherwise: asked as it is.
    static const bool builtAgainst = std::strcmp(libpff_get_version(), LIBPFF_VERSION_STRING) == 0;
    if (!builtAgainst || list == nullptr || entry == nullptr || identifier > 0xFFFF)  // identifiers are 16 bits
        return library(list, identifier, entry, error);
    return tw::pst::TheIndex().Find(library, list, identifier, entry, error);
}
#endif
