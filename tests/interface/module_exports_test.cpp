// The shipped module: its dynamic symbol table holds the export list and nothing else, and a host
// that loads it reaches the exports and the string table.
#include <gtest/gtest.h>

#include <elf.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/module_loader.h"

namespace {

std::vector<char> read_file(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> export_list() {
    std::ifstream in(FAX_EXPORT_LIST);
    std::set<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int ordinal;
        std::string name;
        fields >> ordinal >> name;
        names.insert(name);
    }
    return names;
}

// Every symbol that the shared object defines and lets others bind to.
std::set<std::string> defined_dynamic_symbols(const std::vector<char> &image) {
    std::set<std::string> names;
    const auto *header = reinterpret_cast<const Elf64_Ehdr *>(image.data());
    const auto *sections = reinterpret_cast<const Elf64_Shdr *>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr &strings = sections[sections[i].sh_link];
        const auto *symbols = reinterpret_cast<const Elf64_Sym *>(image.data() + sections[i].sh_offset);
        size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 1; s < count; ++s) {
            const Elf64_Sym &sym = symbols[s];
            if (sym.st_shndx == SHN_UNDEF) continue;
            if (ELF64_ST_BIND(sym.st_info) == STB_LOCAL || ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
            names.insert(image.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

TEST(ModuleExports, ExactlyTheExportListIsExported) {
    std::vector<char> image = read_file(FAX_MODULE_PATH);
    ASSERT_GT(image.size(), sizeof(Elf64_Ehdr));
    std::set<std::string> want = export_list();
    ASSERT_EQ(want.size(), 20u);
    std::set<std::string> have = defined_dynamic_symbols(image);
    // The version script gives the node name a symbol of its own on some linkers; it is no function.
    EXPECT_EQ(have, want);
}

TEST(ModuleExports, HostReachesExportsAndStrings) {
    fax_host::FaxModule module;
    std::string error;
    ASSERT_TRUE(fax_host::load_fax_module(FAX_MODULE_PATH, &module, &error)) << error;
    EXPECT_EQ(fax_host::module_string(module, 1000), "Telquist Fax Images~*.tqx~");
    EXPECT_EQ(fax_host::module_string(module, 1), "Cannot open file.");
    EXPECT_EQ(fax_host::module_string(module, 15), "Seek to non-existent page.");
    EXPECT_EQ(fax_host::module_string(module, 16), "");
    EXPECT_STREQ(module.get_ver(), "FAX File Reader V1.0");
    EXPECT_EQ(module.print(0, 0, 0, 0), 5u);
    EXPECT_EQ(fax_host::module_message(module), "Quenmark Internal Error: Tried to print FAX file from DLL.");
    fax_host::unload_fax_module(&module);
}

}  // namespace
