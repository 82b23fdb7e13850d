// The lexer of the address-expression language, the message helpers the
// parser shares with it, and the two evaluators. The grammar itself is in
// expression_parser.y.
#include "symbols/expression.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "symbols/expression_parser.h"
#include "symbols/memory_dumper.h"

namespace vexilor {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsOperator(char c) {
    return c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')';
}

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of base 16 or lower; 16 for any other character.
unsigned DigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return 16;
}

// Appends as much of the piece as the buffer still has room for.
void AppendExpressionMessage(ExpressionContext* context, std::string_view piece) {
    const std::size_t used = std::strlen(context->Message);
    const std::size_t room = kExpressionMessageLength - 1 - used;
    const std::size_t length = piece.size() < room ? piece.size() : room;
    std::memcpy(context->Message + used, piece.data(), length);
    context->Message[used + length] = '\0';
    context->ErrorFlag = 1;
}

// A number at the current position, which holds a decimal digit. Follows
// the unsigned standard conversion: an optional 0x before hexadecimal digits,
// conversion up to the first character that is no digit of the base, and
// saturation to all ones. 0n (decimal) must be followed by a digit; when it
// is not, the 0 alone is returned as a character token that no rule accepts.
int LexNumber(std::uint64_t* value, ExpressionContext* context) {
    const char* const start = context->Text + context->Position;
    const char* p = start;
    unsigned base = 16;
    if (p[0] == '0' && (p[1] == 'n' || p[1] == 'N')) {
        base = 10;
        p += 2;
    } else if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
    }
    const char* const digits = p;
    std::uint64_t number = 0;
    bool tooLarge = false;
    for (unsigned digit; (digit = DigitValue(*p)) < base; ++p) {
        if (number > (UINT64_MAX - digit) / base) {
            tooLarge = true;
        } else {
            number = number * base + digit;
        }
    }
    if (p == digits) {
        ++context->Position;
        return static_cast<unsigned char>(*start);
    }
    if (base == 16 && (*p == 'h' || *p == 'H')) ++p;
    context->Position += static_cast<std::size_t>(p - start);
    *value = tooLarge ? UINT64_MAX : number;
    return NUMBER;
}

// A name at the current position: quoted up to the next double quote (or the
// end), else up to the next blank or operator. module!name is split at the
// exclamation mark; the resolver decides what the parts denote.
int LexName(std::uint64_t* value, ExpressionContext* context) {
    const char* const text = context->Text;
    std::size_t position = context->Position;
    std::size_t begin = position;
    std::size_t end = position;
    if (text[position] == '"') {
        begin = ++position;
        while (text[position] != '\0' && text[position] != '"') ++position;
        end = position;
        if (text[position] == '"') ++position;
    } else {
        while (text[position] != '\0' && !IsBlank(text[position]) && !IsOperator(text[position])) ++position;
        end = position;
    }
    context->Position = position;

    const std::string_view whole(text + begin, end - begin);
    std::string_view module;
    std::string_view name = whole;
    if (const std::size_t bang = whole.find('!'); bang != std::string_view::npos) {
        module = whole.substr(0, bang);
        name = whole.substr(bang + 1);
        if (name.find('!') != std::string_view::npos) {
            SetExpressionMessage(context, "Second '!' found");
            return BADSYMBOL;
        }
    }
    if (name.empty()) return BADSYMBOL;

    // The resolver takes int lengths; a longer part cannot name anything.
    std::uint64_t address = 0;
    if (context->Resolver != nullptr && module.size() <= INT_MAX && name.size() <= INT_MAX &&
        context->Resolver(&address, context->ResolverData, module.empty() ? nullptr : module.data(),
                          static_cast<int>(module.size()), name.data(), static_cast<int>(name.size())) != 0) {
        *value = address;
        return SYMBOL;
    }
    SetExpressionMessage(context, "Unknown sym: ");
    if (!module.empty()) {
        AppendExpressionMessage(context, module);
        AppendExpressionMessage(context, "!");
    }
    AppendExpressionMessage(context, name);
    return BADSYMBOL;
}

int LexToken(std::uint64_t* value, ExpressionContext* context) {
    *value = 0;
    const char* const text = context->Text;
    while (IsBlank(text[context->Position])) ++context->Position;
    const char c = text[context->Position];
    if (c == '\0') return EXPRESSION_EOF;
    if (IsDecimalDigit(c)) return LexNumber(value, context);
    if (IsOperator(c)) {
        ++context->Position;
        return c;
    }
    return LexName(value, context);
}

// Vexilor's resolver: the resolver data is the CMemoryDumper (or null).
int ResolveThroughDumper(std::uint64_t* address, void* data, const char* module, int moduleLength, const char* name,
                         int nameLength) {
    const auto* dumper = static_cast<const CMemoryDumper*>(data);
    if (dumper == nullptr) return 0;
    const std::string_view modulePart =
        module == nullptr ? std::string_view() : std::string_view(module, static_cast<std::size_t>(moduleLength));
    const std::string_view namePart(name, static_cast<std::size_t>(nameLength));
    return dumper->ResolveSymbol(modulePart, namePart, *address) ? 1 : 0;
}

}  // namespace

void SetExpressionMessage(ExpressionContext* context, const char* text) {
    context->Message[0] = '\0';
    AppendExpressionMessage(context, text);
}

bool EvaluateExpression(std::uint64_t& value, std::string& message, const char* text, SymbolResolver resolver,
                        void* resolverData) {
    ExpressionContext context;
    context.Text = text;
    context.Resolver = resolver;
    context.ResolverData = resolverData;
    if (expression_parse(&context) == 0 && context.ErrorFlag == 0) {
        value = context.Result;
        message.clear();
        return true;
    }
    message = context.Message;
    return false;
}

bool EvaluateAddressExpression(std::uint64_t& value, std::string& message, const char* text,
                               const CMemoryDumper* dumper) {
    // The dumper is only read; the resolver data slot is untyped.
    return EvaluateExpression(value, message, text, ResolveThroughDumper,
                              const_cast<CMemoryDumper*>(dumper));
}

}  // namespace vexilor

int expression_lex(EXPRESSION_STYPE* value, vexilor::ExpressionContext* context) {
    return vexilor::LexToken(value, context);
}

void expression_error(vexilor::ExpressionContext* context, const char* message) {
    vexilor::SetExpressionMessage(context, message);
}
