// command_line.cpp: option parsing in the getopt manner, without global state, and page lists.
#include "tools/faxtool/command_line.h"

#include <set>

namespace faxtool {
namespace {

// Turns argument words into a ParsedCommand and page list text into page numbers. parse_command
// finds options through find_long and find_short and stores them under their long names, so
// callers need not care which form was typed. Page lists take two steps: parse_page_list checks
// the syntax with parse_number before any file is known, then select_pages applies the ranges to a
// file's page count. Results go straight into the caller's objects, which may be partly filled
// when a call returns false.
const OptionSpec *find_long(const std::vector<OptionSpec> &specs, const std::string &name) {
    for (const OptionSpec &spec : specs)
        if (name == spec.longName) return &spec;
    return nullptr;
}

// An option without a letter stores 0, and the first test keeps such an entry from matching.
const OptionSpec *find_short(const std::vector<OptionSpec> &specs, char letter) {
    for (const OptionSpec &spec : specs)
        if (spec.shortName != 0 && spec.shortName == letter) return &spec;
    return nullptr;
}

}  // namespace

// The fallback stands in for an option that was not given; a flag, or an option given with an
// empty value, returns "".
std::string ParsedCommand::value(const std::string &name, const std::string &fallback) const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
}

bool parse_command(const std::vector<std::string> &args, const std::vector<OptionSpec> &specs, ParsedCommand *parsed,
                   std::string *error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // The size test sends an empty word to the operands, and also keeps arg[1] below within
        // the word.
        if (optionsEnded || arg == "-" || arg.size() < 2 || arg[0] != '-') {
            parsed->operands.push_back(arg);
            parsed->inOrder.push_back({"", arg});
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            size_t equals = arg.find('=');
            // For "--pages=1,3" the equals sign is at index 7, so the name is the 5 characters
            // from index 2: "pages".
            std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec *spec = find_long(specs, name);
            if (spec == nullptr) {
                *error = "unknown option --" + name;
                return false;
            }
            if (!spec->takesValue) {
                if (equals != std::string::npos) {
                    *error = "option --" + name + " takes no value";
                    return false;
                }
                parsed->values[spec->longName] = "";
            } else if (equals != std::string::npos) {
                parsed->values[spec->longName] = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next word is taken whatever it looks like, so "--output -" stores "-".
                // Advancing i keeps that word from being parsed again as an operand.
                parsed->values[spec->longName] = args[++i];
            } else {
                *error = "option --" + name + " needs a value";
                return false;
            }
            parsed->inOrder.push_back({spec->longName, parsed->values[spec->longName]});
            continue;
        }
        // One or more one-letter options; a letter that takes a value takes the rest of the word or the next word.
        for (size_t k = 1; k < arg.size(); ++k) {
            // In "-vj4", v is a flag and the loop goes on; j takes a value and gets "4". In "-vj
            // 4" the word ends at j, so the value is the next word.
            const OptionSpec *spec = find_short(specs, arg[k]);
            if (spec == nullptr) {
                *error = std::string("unknown option -") + arg[k];
                return false;
            }
            if (!spec->takesValue) {
                parsed->values[spec->longName] = "";
                parsed->inOrder.push_back({spec->longName, ""});
                continue;
            }
            if (k + 1 < arg.size()) {
                parsed->values[spec->longName] = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                parsed->values[spec->longName] = args[++i];
            } else {
                *error = std::string("option -") + arg[k] + " needs a value";
                return false;
            }
            parsed->inOrder.push_back({spec->longName, parsed->values[spec->longName]});
            // The rest of the word was the value, so its characters must not be looked up as
            // options.
            break;
        }
    }
    return true;
}

bool parse_number(const std::string &text, uint32_t minimum, uint32_t maximum, uint32_t *number) {
    // Ten digits are enough for UINT32_MAX and cannot overflow the 64-bit sum. Leading zeros count
    // towards the limit.
    if (text.empty() || text.size() > 10) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value < minimum || value > maximum) return false;
    *number = static_cast<uint32_t>(value);
    return true;
}

bool parse_page_list(const std::string &text, std::vector<PageRange> *ranges, std::string *error) {
    *error = "bad page list '" + text + "': give page numbers from 1, like 1,3-5 or 2-";
    // The error text is set before parsing so that each failure below can just return; success
    // clears it again.
    if (text.empty()) return false;
    size_t start = 0;
    // The test is <= so that an empty item after a trailing comma is still seen: for "1," start
    // becomes 2, the item is "", and parse_number refuses it.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        PageRange range;
        size_t dash = item.find('-');
        if (dash == std::string::npos) {
            if (!parse_number(item, 1, UINT32_MAX, &range.first)) return false;
            range.last = range.first;
        } else {
            if (!parse_number(item.substr(0, dash), 1, UINT32_MAX, &range.first)) return false;
            std::string last = item.substr(dash + 1);
            // An empty end, as in "2-", leaves range.last at 0, which select_pages reads as the
            // last page. A backward range such as "5-3" is refused.
            if (!last.empty()) {
                if (!parse_number(last, 1, UINT32_MAX, &range.last) || range.last < range.first) return false;
            }
        }
        ranges->push_back(range);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    error->clear();
    return true;
}

bool select_pages(const std::vector<PageRange> &ranges, uint32_t pageCount, std::vector<uint32_t> *pages,
                  uint32_t *missingPage) {
    pages->clear();
    if (ranges.empty()) {
        for (uint32_t page = 1; page <= pageCount; ++page) pages->push_back(page);
        return true;
    }
    // Remembers the pages already selected: "3,1-4" gives 3, 1, 2, 4.
    std::set<uint32_t> taken;
    for (const PageRange &range : ranges) {
        // The start needs its own check because an open range takes its end from the file: "7-" on
        // 5 pages gets last = 5 and fails with page 7 as the missing one.
        uint32_t last = range.last == 0 ? pageCount : range.last;
        if (range.first > pageCount || last > pageCount) {
            *missingPage = range.first > pageCount ? range.first : last;
            return false;
        }
        for (uint32_t page = range.first; page <= last; ++page)
            if (taken.insert(page).second) pages->push_back(page);
    }
    return true;
}

}  // namespace faxtool
