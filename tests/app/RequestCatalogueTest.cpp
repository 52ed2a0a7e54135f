// The request catalogue against what describes it: the documentation's
// table of who may send what, its table of budgets, and the fuzzer's
// dictionary. Either side changed alone fails here.
#include "app/Composition.h"
#include "tests/support/SourceTree.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace tesra {
namespace {

// A row of the documentation's table of who may send what, for one type.
struct DocumentedType {
    Senders senders;
    std::string budget;
};

std::vector<std::string> CellsOf(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line.substr(1));
    std::string cell;
    while (std::getline(in, cell, '|')) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return cells;
}

// The lines of the Markdown table whose heading line starts with `heading`.
std::vector<std::vector<std::string>> TableAfter(const std::string& text,
                                                 const std::string& heading) {
    std::vector<std::vector<std::string>> rows;
    const auto start = text.find("\n" + heading + "\n");
    if (start == std::string::npos) return rows;
    std::stringstream in(text.substr(start + 1));
    std::string line;
    std::getline(in, line); // the heading
    std::getline(in, line); // the rule under it
    while (std::getline(in, line) && !line.empty() && line[0] == '|')
        rows.push_back(CellsOf(line));
    return rows;
}

Senders SendersOf(const std::string& writableShare, const std::string& readOnlyShare) {
    const auto refused = [](const std::string& cell, const char* status) {
        return cell.rfind(std::string("`") + status + "`", 0) == 0;
    };
    if (refused(writableShare, "Unsupported") && refused(readOnlyShare, "Unsupported")) {
        return Senders::Owner;
    }
    if (refused(readOnlyShare, "ReadOnly")) return Senders::WritableShare;
    return Senders::AnyShare;
}

// Type names of a first cell: "A, B, C (why)" gives A, B and C.
std::vector<std::string> TypeNames(const std::string& cell) {
    std::vector<std::string> names;
    const std::regex name("[A-Z][A-Za-z]+");
    const std::string listed = cell.substr(0, cell.find(" ("));
    for (std::sregex_iterator it(listed.begin(), listed.end(), name), end; it != end; ++it) {
        names.push_back(it->str());
    }
    return names;
}

std::map<std::string, DocumentedType> DocumentedTypes() {
    std::map<std::string, DocumentedType> types;
    const std::string text = test::SourceFileText("docs/RELIABILITY.md");
    for (const auto& row :
         TableAfter(text, "| request type | owner | writable share | read-only share | budget |")) {
        EXPECT_EQ(row.size(), 5u) << row.front();
        if (row.size() != 5) continue;
        EXPECT_EQ(row[1], "yes") << row[0];
        for (const std::string& name : TypeNames(row[0])) {
            EXPECT_EQ(types.count(name), 0u) << name << " has two rows";
            types[name] = DocumentedType{SendersOf(row[2], row[3]), row[4]};
        }
    }
    return types;
}

TEST(RequestCatalogue, TheDocumentedTableIsTheCatalogues) {
    const auto documented = DocumentedTypes();
    const auto types = ProgramRequestTypes()->Types();
    ASSERT_GE(documented.size(), 20u) << "the table was not found or not read";
    EXPECT_EQ(documented.size(), types.size());
    for (const RequestType& type : types) {
        const auto row = documented.find(type.name);
        ASSERT_NE(row, documented.end()) << type.name << " has no row in the table";
        EXPECT_EQ(row->second.senders, type.senders) << type.name;
        EXPECT_EQ(row->second.budget, BudgetName(type.budget)) << type.name;
    }
}

TEST(RequestCatalogue, EveryBudgetNamedIsARowOfTheBudgetsTable) {
    const std::string text = test::SourceFileText("docs/RELIABILITY.md");
    const auto rows = TableAfter(text, "| resource | budget | beyond it |");
    ASSERT_FALSE(rows.empty());
    for (const RequestType& type : ProgramRequestTypes()->Types()) {
        const std::string budget = BudgetName(type.budget);
        bool found = false;
        for (const auto& row : rows)
            found = found || row.front().rfind(budget, 0) == 0;
        EXPECT_TRUE(found) << type.name << ": no budget \"" << budget << "\" in the table";
    }
}

TEST(RequestCatalogue, TheFuzzerTriesEveryTypeAHandlerServes) {
    const std::string dictionary = test::SourceFileText("fuzz/request.dict");
    ASSERT_FALSE(dictionary.empty());
    for (const RequestType& type : ProgramRequestTypes()->Types()) {
        if (!type.factory) continue;
        EXPECT_NE(dictionary.find("\n\"" + type.name + "\"\n"), std::string::npos) << type.name;
    }
}

} // namespace
} // namespace tesra
