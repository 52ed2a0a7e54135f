/*
 * Gives each Budget its wording; the switch has no default, so compilers can warn about a value
 * left out.
 */
#include "link/RequestBudget.h"

namespace tesra {

const char* BudgetName(Budget budget) {
    switch (budget) {
    case Budget::LinkTime: return "a link's time in one request";
    case Budget::Items: return "items of one request";
    case Budget::Disk: return "disk";
    case Budget::TransferSlots: return "transfers in parts open at once";
    case Budget::ThumbnailCache: return "the thumbnail cache";
    case Budget::ShareChain: return "shares made through a share";
    case Budget::ShownTexts: return "texts shown to the owner";
    }
    // Reached only by a number outside the enumeration.
    return "";
}

} // namespace tesra
