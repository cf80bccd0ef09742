# Done expression engine: DoneLexer, DoneParser, DoneVisitor and DoneBaseVisitor are generated
# from Done.g4 at build time and compiled in an object library of their own.
#
# This file has two roles. Included from the top-level CMakeLists.txt it sets up the generation;
# run with `cmake -DZTK_DONE_FIX_DIR=<dir> -P Done.cmake` it fixes up the freshly generated sources
# (see ztk_done_fix_generated below).

# The generated C++ names the token 'null' `NULL`, which the C library defines as a macro. The token
# constant and its context accessor become `NULL_`; the vocabulary keeps the text "NULL", so token
# names in messages are unchanged. The literal names of '?' and '??' are written in escaped form
# ('\u003F'), as error messages show them.
function(ztk_done_fix_generated dir)
  foreach(name DoneLexer.h DoneLexer.cpp DoneParser.h DoneParser.cpp)
    file(READ ${dir}/${name} text)
    # NULL as a whole identifier, never inside a quoted name.
    string(REGEX REPLACE "([^A-Za-z0-9_\"])NULL([^A-Za-z0-9_\"])" "\\1NULL_\\2" text "${text}")
    string(REPLACE "\"'??'\"" "\"'\\\\u003F\\\\u003F'\"" text "${text}")
    string(REPLACE "\"'?'\"" "\"'\\\\u003F'\"" text "${text}")
    file(WRITE ${dir}/${name} "${text}")
  endforeach()

  # Every rule function leaves its rule through an antlrcpp::finally guard, a std::function
  # around a lambda that calls Parser::exitRule, which reaches the parent context through a
  # dynamic_cast. A parse enters a hundred rules for a one-line expression, so both are a good
  # part of its cost. The guard becomes a plain object whose destructor calls the parser's own
  # exitRule (ParsedStatement.cpp), which does what the runtime's does with a static_cast.
  file(READ ${dir}/DoneParser.h text)
  set(anchor "  ~DoneParser();\n")
  string(FIND "${text}" "${anchor}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "Done.cmake: no destructor declaration in the generated DoneParser.h")
  endif()
  string(REPLACE "${anchor}" "${anchor}
  // Leaves the current rule as Parser::exitRule does (defined in ParsedStatement.cpp).
  void exitRule();
  // Leaves the rule on every way out of a rule function.
  struct RuleExit {
    DoneParser *parser;
    ~RuleExit() { parser->exitRule(); }
  };
" text "${text}")
  file(WRITE ${dir}/DoneParser.h "${text}")

  file(READ ${dir}/DoneParser.cpp text)
  string(REPLACE "  auto onExit = finally([=] {\n    exitRule();\n  });\n" "  RuleExit onExit{this};\n" text "${text}")
  # Each decision reaches the parser's simulator through getInterpreter, a dynamic_cast, which
  # walks the class hierarchy for a simulator of a derived class (ParsedStatement.cpp's); the
  # parser always holds a ParserATNSimulator.
  string(REPLACE "getInterpreter<atn::ParserATNSimulator>()->adaptivePredict("
                 "static_cast<atn::ParserATNSimulator *>(_interpreter)->adaptivePredict(" text "${text}")
  string(FIND "${text}" "getInterpreter<" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Done.cmake: the generated DoneParser.cpp still reaches its simulator through getInterpreter")
  endif()
  string(FIND "${text}" "finally(" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "Done.cmake: a rule of the generated DoneParser.cpp still leaves through finally()")
  endif()
  file(WRITE ${dir}/DoneParser.cpp "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  ztk_done_fix_generated(${ZTK_DONE_FIX_DIR})
  return()
endif()

set(ZTK_DONE_GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/Done.g4)
set(ZTK_DONE_GENERATED_DIR ${ZTK_GENERATED_DIR}/Done)
set(ZTK_DONE_GENERATED_SOURCES
  ${ZTK_DONE_GENERATED_DIR}/DoneLexer.cpp
  ${ZTK_DONE_GENERATED_DIR}/DoneParser.cpp
  ${ZTK_DONE_GENERATED_DIR}/DoneVisitor.cpp
  ${ZTK_DONE_GENERATED_DIR}/DoneBaseVisitor.cpp)
set(ZTK_DONE_GENERATED_HEADERS
  ${ZTK_DONE_GENERATED_DIR}/DoneLexer.h
  ${ZTK_DONE_GENERATED_DIR}/DoneParser.h
  ${ZTK_DONE_GENERATED_DIR}/DoneVisitor.h
  ${ZTK_DONE_GENERATED_DIR}/DoneBaseVisitor.h)

# The tool's jar carries no class path of its own; its Java dependencies lie beside it.
get_filename_component(ZTK_ANTLR4_JAR_DIR ${ANTLR4_JAR} DIRECTORY)
set(ZTK_ANTLR4_CLASSPATH ${ANTLR4_JAR})
foreach(jar antlr4-runtime antlr3-runtime stringtemplate4)
  find_file(ZTK_ANTLR4_${jar}_JAR NAMES ${jar}.jar PATHS ${ZTK_ANTLR4_JAR_DIR} NO_DEFAULT_PATH REQUIRED)
  string(APPEND ZTK_ANTLR4_CLASSPATH ":${ZTK_ANTLR4_${jar}_JAR}")
endforeach()

add_custom_command(
  OUTPUT ${ZTK_DONE_GENERATED_SOURCES} ${ZTK_DONE_GENERATED_HEADERS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ZTK_DONE_GENERATED_DIR}
  COMMAND ${JAVA_EXECUTABLE} -cp ${ZTK_ANTLR4_CLASSPATH} org.antlr.v4.Tool
          -Dlanguage=Cpp -visitor -no-listener -Xexact-output-dir -o ${ZTK_DONE_GENERATED_DIR}
          ${ZTK_DONE_GRAMMAR}
  COMMAND ${CMAKE_COMMAND} -DZTK_DONE_FIX_DIR=${ZTK_DONE_GENERATED_DIR} -P ${CMAKE_CURRENT_LIST_FILE}
  DEPENDS ${ZTK_DONE_GRAMMAR} ${CMAKE_CURRENT_LIST_FILE}
  COMMENT "Generating the Done lexer and parser"
  VERBATIM)

# Generated code is third-party code: none of the project's warning flags. Its u8 literals are
# char arrays only without char8_t; its warnings are not ours to fix.
add_library(ztk_done_generated OBJECT ${ZTK_DONE_GENERATED_SOURCES} ${ZTK_DONE_GENERATED_HEADERS})
target_compile_options(ztk_done_generated PRIVATE -fno-char8_t -w)
# One translation unit for the four: they share the heavy runtime headers.
set_target_properties(ztk_done_generated PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
# The evaluator's internal interface carries the runtime's visitor result type, so the runtime
# and the generated headers come with this target (as system headers) to the SDK's code and
# to the internal users (tests); the public headers need neither.
target_include_directories(ztk_done_generated SYSTEM PUBLIC ${ANTLR4_INCLUDE_DIR} ${ZTK_DONE_GENERATED_DIR})
target_link_libraries(ztk_done_generated PUBLIC ${ANTLR4_RUNTIME_LIB})

target_link_libraries(ZandrelTetherKit PRIVATE ztk_done_generated)
