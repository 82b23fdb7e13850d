// Generated from symbols/expression_parser.y by scripts/regenerate-parser: do not edit.
/* A Bison parser, made by GNU Bison 3.8.2.  */

/* Bison interface for Yacc-like parsers in C

   Copyright (C) 1984, 1989-1990, 2000-2015, 2018-2021 Free Software Foundation,
   Inc.

   This program is free software: you can redistribute it and/or modify
   it under the terms of the GNU General Public License as published by
   the Free Software Foundation, either version 3 of the License, or
   (at your option) any later version.

   This program is distributed in the hope that it will be useful,
   but WITHOUT ANY WARRANTY; without even the implied warranty of
   MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.  See the
   GNU General Public License for more details.

   You should have received a copy of the GNU General Public License
   along with this program.  If not, see <https://www.gnu.org/licenses/>.  */

/* As a special exception, you may create a larger work that contains
   part or all of the Bison parser skeleton and distribute that work
   under terms of your choice, so long as that work isn't itself a
   parser generator using the skeleton or a modified version thereof
   as a parser skeleton.  Alternatively, if you modify or redistribute
   the parser skeleton itself, you may (at your option) remove this
   special exception, which will cause the skeleton and the resulting
   Bison output files to be licensed under the GNU General Public
   License without this special exception.

   This special exception was added by the Free Software Foundation in
   version 2.2 of Bison.  */

/* DO NOT RELY ON FEATURES THAT ARE NOT DOCUMENTED in the manual,
   especially those whose name start with YY_ or yy_.  They are
   private implementation details that can be changed or removed.  */

#ifndef YY_EXPRESSION_EXPRESSION_PARSER_H_INCLUDED
# define YY_EXPRESSION_EXPRESSION_PARSER_H_INCLUDED
/* Debug traces.  */
#ifndef EXPRESSION_DEBUG
# if defined YYDEBUG
#if YYDEBUG
#   define EXPRESSION_DEBUG 1
#  else
#   define EXPRESSION_DEBUG 0
#  endif
# else /* ! defined YYDEBUG */
#  define EXPRESSION_DEBUG 0
# endif /* ! defined YYDEBUG */
#endif  /* ! defined EXPRESSION_DEBUG */
#if EXPRESSION_DEBUG
extern int expression_debug;
#endif
/* "%code requires" blocks.  */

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


/* Token kinds.  */
#ifndef EXPRESSION_TOKENTYPE
# define EXPRESSION_TOKENTYPE
  enum expression_tokentype
  {
    EXPRESSION_EMPTY = -2,
    EXPRESSION_EOF = 0,            /* "end of file"  */
    EXPRESSION_error = 256,        /* error  */
    EXPRESSION_UNDEF = 257,        /* "invalid token"  */
    NUMBER = 258,                  /* NUMBER  */
    SYMBOL = 259,                  /* SYMBOL  */
    BADSYMBOL = 260                /* BADSYMBOL  */
  };
  typedef enum expression_tokentype expression_token_kind_t;
#endif

/* Value type.  */
#if ! defined EXPRESSION_STYPE && ! defined EXPRESSION_STYPE_IS_DECLARED
typedef std::uint64_t EXPRESSION_STYPE;
# define EXPRESSION_STYPE_IS_TRIVIAL 1
# define EXPRESSION_STYPE_IS_DECLARED 1
#endif




int expression_parse (vexilor::ExpressionContext* context);

/* "%code provides" blocks.  */

int expression_lex(EXPRESSION_STYPE* value, vexilor::ExpressionContext* context);
void expression_error(vexilor::ExpressionContext* context, const char* message);


#endif /* !YY_EXPRESSION_EXPRESSION_PARSER_H_INCLUDED  */
