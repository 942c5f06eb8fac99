// Prepares the compiler's 16-bit assembly for the GNU assembler.
//
// The code runs in real mode with 4 GB data segment limits, and every data
// pointer is a 32-bit offset from the program's own segment. The compiler
// already forms addresses through 32-bit registers, but an operand that is a
// bare address (a global, or a global plus a constant) gets the 16-bit
// address form, which cannot reach the data image above 64 KB. Such
// instructions get the addr32 prefix here, so that the assembler encodes a
// 32-bit displacement, and an address that does not fit is an error instead
// of a silently truncated one.
//
// It also drops the two compiler-only directives that the GNU assembler does
// not know (the address-significance table and the linker-options section).
//
//   dos-asm-fixup INPUT.s OUTPUT.s
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string trim(const std::string& s)
{
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// Cuts the text after "#" that is not inside a string.
std::string strip_comment(const std::string& line)
{
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\' && quoted) {
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == '#' && !quoted) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Operands separated by commas outside parentheses.
std::vector<std::string> split_operands(const std::string& text)
{
    std::vector<std::string> operands;
    int depth = 0;
    std::string current;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (c == ',' && depth == 0) {
            operands.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!trim(current).empty()) {
        operands.push_back(trim(current));
    }
    return operands;
}

// Direct branches name a code label, not a memory operand.
bool is_direct_branch(const std::string& mnemonic)
{
    if (mnemonic.empty()) {
        return false;
    }
    if (mnemonic[0] == 'j') {
        return true;
    }
    return mnemonic == "call" || mnemonic == "calll" || mnemonic == "callw" || mnemonic.rfind("loop", 0) == 0;
}

// A memory operand with neither base nor index register: "sym", "sym+12",
// "12345". Immediates start with "$", registers with "%"; "*sym" is an
// indirect branch through memory.
bool is_bare_address(std::string operand, bool branch)
{
    if (operand.empty() || operand[0] == '$' || operand[0] == '%') {
        return false;
    }
    if (operand[0] == '*') {
        operand = operand.substr(1);
        if (operand.empty() || operand[0] == '%') {
            return false;
        }
        branch = false;
    }
    if (branch) {
        return false;
    }
    if (operand.find('(') != std::string::npos) {
        return false;
    }
    // A segment override in front of a bare address keeps it bare.
    size_t colon = operand.find(':');
    if (colon != std::string::npos) {
        operand = operand.substr(colon + 1);
    }
    return !operand.empty();
}

}  // namespace

// Returns the line to write, or an empty optional-like flag through `keep`.
std::string fix_line(const std::string& line, bool& keep)
{
    keep = true;
    const std::string code = trim(strip_comment(line));
    if (code.rfind(".addrsig", 0) == 0 || code.find("\".linker-options\"") != std::string::npos) {
        keep = false;
        return "";
    }
    if (code.empty() || code[0] == '.' || code.back() == ':') {
        return line;  // directive or label
    }
    // Instruction: leading prefixes, then the mnemonic and its operands.
    std::istringstream words(code);
    std::string mnemonic;
    std::string prefixes;
    while (words >> mnemonic) {
        if (mnemonic == "rep" || mnemonic == "repe" || mnemonic == "repne" || mnemonic == "repz" ||
            mnemonic == "repnz" || mnemonic == "lock" || mnemonic == "addr32" || mnemonic == "data32") {
            prefixes += mnemonic + " ";
            continue;
        }
        break;
    }
    if (prefixes.find("addr32") != std::string::npos) {
        return line;
    }
    std::string rest;
    std::getline(words, rest);
    const bool branch = is_direct_branch(mnemonic);
    for (const std::string& operand : split_operands(trim(rest))) {
        if (is_bare_address(operand, branch)) {
            return "\taddr32 " + code;
        }
    }
    return line;
}

#ifndef DOS_ASM_FIXUP_NO_MAIN
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: dos-asm-fixup INPUT.s OUTPUT.s\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the file\n", argv[1]);
        return 1;
    }
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        bool keep = true;
        std::string fixed = fix_line(line, keep);
        if (keep) {
            out << fixed << '\n';
        }
    }
    std::ofstream file(argv[2], std::ios::trunc);
    file << out.str();
    if (!file) {
        std::fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}
#endif
