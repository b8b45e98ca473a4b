// command_line.h: parses a subcommand's options and operands, and the page lists given with -p.
#ifndef FAXTOOL_COMMAND_LINE_H
#define FAXTOOL_COMMAND_LINE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace faxtool {

struct OptionSpec {
    const char *longName;  // without the leading "--"
    char shortName;        // 0 when the option has no one-letter form
    bool takesValue;
};

struct ParsedCommand {
    std::map<std::string, std::string> values;  // by long name; flags hold ""
    std::vector<std::string> operands;
    // Options and operands as they came, for options that apply to the operands after them.
    struct Item {
        std::string option;  // long name; "" for an operand
        std::string value;   // the option's value, or the operand
    };
    std::vector<Item> inOrder;

    bool has(const std::string &name) const { return values.count(name) != 0; }
    std::string value(const std::string &name, const std::string &fallback) const;
};

// Accepts "--name value", "--name=value", "-x value", "-xvalue", bundled flags ("-vq"), "--" to end
// the options, and "-" as an operand. A later option replaces an earlier one of the same name.
// On error returns false with the reason in `error`.
bool parse_command(const std::vector<std::string> &args, const std::vector<OptionSpec> &specs, ParsedCommand *parsed,
                   std::string *error);

// A page selection such as "1,3-5,8-": page numbers counted from 1, in the order given, each page
// once. "N-" runs to the last page.
struct PageRange {
    uint32_t first = 1;
    uint32_t last = 0;  // 0: up to the last page
};
bool parse_page_list(const std::string &text, std::vector<PageRange> *ranges, std::string *error);
// The pages (counted from 1) that `ranges` selects in a file of `pageCount` pages, in order and
// without repeats; with no ranges, every page. Fails naming the first page the file does not have.
bool select_pages(const std::vector<PageRange> &ranges, uint32_t pageCount, std::vector<uint32_t> *pages,
                  uint32_t *missingPage);

// Parses a whole decimal number from `text` in [minimum, maximum].
bool parse_number(const std::string &text, uint32_t minimum, uint32_t maximum, uint32_t *number);

}  // namespace faxtool

#endif
