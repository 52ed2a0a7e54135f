/*
 * Describes the configuration as data: each row ties a name in the file to a field of
 * ConfigValues, with its default and the rules for reading, sealing, logging and sign-out. Because
 * every field is a std::string, one kind of member pointer reaches them all, and code can loop
 * over the rows without naming a setting.
 */
#include "app/SettingsTable.h"

namespace tesra {

namespace {

using K = SettingKind;
using R = AtRest;
using L = InLog;
using T = Lifetime;
using V = ConfigValues;

} // namespace

// Built once, on the first call, and then shared by reference. Rows are filled by position, so
// their columns must keep the order of Setting's fields. Numbers and flags are given as text too,
// such as "512" or "0". servingPaused belongs to the machine, so a pause outlasts a sign-out.
const std::vector<Setting>& Settings() {
    // The credentials and the proxy (whose URL may carry the proxy's own
    // password) are sealed at rest and never logged.
    // clang-format off
    static const std::vector<Setting> table = {
        // name                kind          default   at rest    in log     lifetime
        {"directoryToSync",    K::WholeText, "",       R::Plain,  L::Shown,  T::Account, &V::directoryToSync},
        {"email",              K::Text,      "",       R::Plain,  L::Shown,  T::Account, &V::email},
        {"passwordHash",       K::Text,      "",       R::Sealed, L::Hidden, T::Account, &V::passwordHash},
        {"fileEncryptionKey",  K::Text,      "",       R::Sealed, L::Hidden, T::Account, &V::fileEncryptionKey},
        {"storageId",          K::Text,      "",       R::Plain,  L::Shown,  T::Account, &V::storageId},
        {"applicationUpdated", K::Text,      "0",      R::Plain,  L::Shown,  T::Account, &V::applicationUpdated},
        {"logFilePattern",     K::Text,      "",       R::Plain,  L::Shown,  T::Run,     &V::logFilePattern},
        {"logDir",             K::Text,      "",       R::Plain,  L::Shown,  T::Run,     &V::logDir},
        {"firstTime",          K::Flag,      "1",      R::Plain,  L::Shown,  T::Account, &V::firstTime},
        {"loggingActivated",   K::Flag,      "0",      R::Plain,  L::Shown,  T::Machine, &V::loggingActivated},
        {"servingPaused",      K::Flag,      "0",      R::Plain,  L::Shown,  T::Machine, &V::servingPaused},
        {"releaseMode",        K::Text,      "public", R::Plain,  L::Shown,  T::Machine, &V::releaseMode},
        {"proxy",              K::Text,      "",       R::Sealed, L::Hidden, T::Machine, &V::proxy},
        {"uploadLimitKiBs",    K::Text,      "0",      R::Plain,  L::Shown,  T::Machine, &V::uploadLimitKiBs},
        {"downloadLimitKiBs",  K::Text,      "0",      R::Plain,  L::Shown,  T::Machine, &V::downloadLimitKiBs},
        {"thumbnailCacheMiB",  K::Text,      "512",    R::Plain,  L::Shown,  T::Machine, &V::thumbnailCacheMiB},
    };
    // clang-format on
    return table;
}

// Fills each field through its row's member pointer; a field without a row would stay an empty
// string.
ConfigValues DefaultConfigValues() {
    ConfigValues values;
    for (const Setting& setting : Settings())
        values.*setting.value = setting.defaultValue;
    return values;
}

} // namespace tesra
