// libFuzzer over files that hold many items (mbox, calendar and address-book files), through the
// source's public entry point as the program reads them: the input is written as the one file of
// a folder of a store (named TW_FUZZ_FILE), whose folders are walked and whose every item is
// located, read and read back as an export would.

#include "sources/pimdir/PimDir.h"
#include "tests/fuzz/ReadBack.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

using namespace tw;

namespace {

// Items read of one input at the most; a larger count adds nothing but time.
constexpr int32_t kMaxItems = 2000;

void ReadFolders(outlook::Folders& folders)
{
    for (int32_t i = 1; i <= folders.Count(); ++i) {
        const auto folder = folders.Item(i);
        const auto items = folder->GetItems();
        for (int32_t k = 1, n = std::min(items->Count(), kMaxItems); k <= n; ++k) {
            try {
                test::ReadBack(*items->Item(k));
            } catch (const outlook::Error&) {
            }
        }
        ReadFolders(*folder->GetFolders());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir store;
    static const bool made = QDir(store.path()).mkdir(QStringLiteral("Folder"));
    if (!made)
        return 0;
    QFile file(store.filePath(QStringLiteral("Folder/") + QLatin1String(TW_FUZZ_FILE)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    try {
        ReadFolders(*pimdir::OpenPimDirStores({store.path()})->SessionFolders());
    } catch (const outlook::Error&) {
    }
    return 0;
}
