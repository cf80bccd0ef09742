# Writes OUTPUT, a C++ source that defines ztk::backend::fixtureTexts() from every *.json file
# of FIXTURES_DIR and, when TEST_KEY names a PEM file, ztk::backend::backendTestKeyPem() with
# its text. Run at build time, so that an edited fixture rebuilds the back-end.
file(GLOB fixtures ${FIXTURES_DIR}/*.json)
list(SORT fixtures)
set(body "")
foreach(fixture ${fixtures})
  get_filename_component(name ${fixture} NAME_WE)
  file(READ ${fixture} text)
  string(APPEND body "      {\"${name}\", R\"ztkfixture(${text})ztkfixture\"},\n")
endforeach()
set(key "")
if(TEST_KEY)
  file(READ ${TEST_KEY} text)
  set(key "\n#include \"LocalBackend/TestKey.h\"\n\nnamespace ztk::backend {\n\nconst char* backendTestKeyPem() { return R\"ztkkey(${text})ztkkey\"; }\n\n}  // namespace ztk::backend\n")
endif()
file(WRITE ${OUTPUT}.new "// Generated from tools/LocalBackend/fixtures by EmbedFixtures.cmake.\n#include \"LocalBackend/Fixtures.h\"\n\nnamespace ztk::backend {\n\nconst std::map<std::string, std::string>& fixtureTexts() {\n  static const std::map<std::string, std::string> texts = {\n${body}  };\n  return texts;\n}\n\n}  // namespace ztk::backend\n${key}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
