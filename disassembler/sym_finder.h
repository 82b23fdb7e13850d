// The resolver through which the formatter names the addresses it prints.
// The symbol manager implements it for the opened process.
#pragma once

#include <cstdint>
#include <string>

namespace vexilor {

// Flags of CSymFinder's operations.
inline constexpr std::uint32_t SYMF_NEAREST_EXPORT = 1;  // fall back to the nearest preceding export plus offset
inline constexpr std::uint32_t SYMF_MODULE_OFFSET = 2;   // name the address as its module plus offset

class CSymFinder {
public:
    // Writes into text the name of address, or leaves it empty when there is
    // none; *hasOffset (when hasOffset is not null) tells whether the text
    // names the address as something plus an offset.
    virtual void GetSymbolText(std::string& text, bool* hasOffset, std::uint32_t flags, std::uint64_t address) = 0;
    // The same as UTF-16 text, for the status bar.
    virtual void GetSymbolTextW(std::u16string& text, bool* hasOffset, std::uint32_t flags,
                                std::uint64_t address) = 0;

protected:
    // Not virtual, so the two operations keep the first two slots of the
    // table of virtual functions; resolvers are never deleted through it.
    ~CSymFinder() = default;
};

}  // namespace vexilor
