/* The grammar of the address-expression language (see symbols/expression.h).
 *
 * Bison turns this file into expression_parser.cpp and expression_parser.h,
 * which are checked in so that no build needs Bison: after a change here run
 * scripts/regenerate-parser and check in both outputs. A test regenerates them
 * and fails on any difference.
 *
 * The parser is pure (all its state is the ExpressionContext it is given) and
 * has no error recovery: the first error ends the evaluation. The lexer and
 * the message helpers live in expression.cpp.
 */

%require "3.8"
%define api.pure full
%define api.prefix {expression_}
%define api.value.type {std::uint64_t}
%param {vexilor::ExpressionContext* context}
%expect 0

%code requires {
#include <cstddef>
#include <cstdint>

#include "symbols/expression.h"

namespace vexilor {

// A message buffer of this many bytes: messages keep at most 99 characters.
inline constexpr std::size_t kExpressionMessageLength = 100;

// The state of one evaluation.
struct ExpressionContext {
    std::size_t Position = 0;       // index of the next character of Text
    const char* Text = nullptr;     // NUL-terminated
    std::uint64_t Result = 0;       // 0 until the whole input is reduced
    SymbolResolver Resolver = nullptr;  // null: no name resolves
    void* ResolverData = nullptr;
    int ErrorFlag = 0;              // 1 once a message has been written
    char Message[kExpressionMessageLength] = {};
};

// Replaces the message with text, cut to fit the buffer, and sets the error flag.
void SetExpressionMessage(ExpressionContext* context, const char* text);

}  // namespace vexilor
}

%code provides {
int expression_lex(EXPRESSION_STYPE* value, vexilor::ExpressionContext* context);
void expression_error(vexilor::ExpressionContext* context, const char* message);
}

%code top {
/* The stack starts with room for 200 entries and doubles when full, up to
   10000; beyond that, or when the larger stack cannot be allocated, the
   parse fails with "memory exhausted". */
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
}

/* NUMBER and SYMBOL carry their value; BADSYMBOL is a name that did not
   resolve, its message (if any) already written by the lexer. */
%token NUMBER SYMBOL BADSYMBOL

%left '+' '-'
%left '*' '/'

%start input

%%

input:
    %empty          { /* the result stays 0 */ }
  | exp             { context->Result = $1; }
  ;

exp:
    NUMBER          { $$ = $1; }
  | SYMBOL          { $$ = $1; }
  | BADSYMBOL       { YYABORT; }
  | exp '+' exp     { $$ = $1 + $3; }
  | exp '-' exp     { $$ = $1 - $3; }
  | exp '*' exp     { $$ = $1 * $3; }
  | exp '/' exp     {
                        if ($3 == 0) {
                            vexilor::SetExpressionMessage(context, "division by zero");
                            YYABORT;
                        }
                        $$ = $1 / $3;
                    }
  | '(' exp ')'     { $$ = $2; }
  ;

%%
