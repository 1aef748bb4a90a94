#include "sources/accounts/LogFilter.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <atomic>
#include <cstring>

namespace tw::accounts {

namespace {

// Every level of every category of theirs: a warning may quote a request as well.
constexpr char kSilentRules[] =
    "kf.kio.*=false;kf.dav=false;kf.dav.*=false;org.kde.pim.kimap=false;"
    "org.kde.pim.kimap.*=false";

bool IsPasswordLibrary(const char* name)
{
    const auto is = [name](const char* library) {
        const std::size_t length = std::strlen(library);
        return std::strncmp(name, library, length) == 0 && (name[length] == '\0' || name[length] == '.');
    };
    return std::strncmp(name, "kf.kio.", 7) == 0 || is("kf.dav") || is("org.kde.pim.kimap");
}

// Qt keeps one filter, a plain function: the one before ours, which applies the rules, is kept
// here for the other categories. Written once, when ours is installed.
std::atomic<QLoggingCategory::CategoryFilter> g_rulesFilter{nullptr};

void SilenceCategory(QLoggingCategory* category)
{
    if (!IsPasswordLibrary(category->categoryName())) {
        if (const QLoggingCategory::CategoryFilter rules = g_rulesFilter.load())
            rules(category);
        return;
    }
    for (const QtMsgType type : {QtDebugMsg, QtInfoMsg, QtWarningMsg, QtCriticalMsg})
        category->setEnabled(type, false);
}

}  // namespace

void SilencePasswordLibraries()
{
    QByteArray rules = qgetenv("QT_LOGGING_RULES");
    // The last rule for a category wins: the user's own stay in front, for every other category.
    if (!rules.contains(kSilentRules)) {
        if (!rules.isEmpty())
            rules += ';';
        qputenv("QT_LOGGING_RULES", rules + kSilentRules);
    }
    if (!g_rulesFilter.load())
        g_rulesFilter.store(QLoggingCategory::installFilter(SilenceCategory));
}

}  // namespace tw::accounts
