#pragma once

namespace tesra {

// The bounded resource a request type draws on (docs/RELIABILITY.md,
// "Budgets"), beyond the items and the time every request is held to.
enum class Budget {
    LinkTime,       // nothing but its link's time
    Items,          // the items it names, each read once
    Disk,           // the volume's reserve
    TransferSlots,  // the transfers in parts open at once
    ThumbnailCache, // the thumbnail cache
    ShareChain,     // the shares made through one of the owner's shares
    ShownTexts,     // the texts shown to the owner
};

// The budget's name as the documentation's table of budgets gives it.
const char* BudgetName(Budget budget);

} // namespace tesra
