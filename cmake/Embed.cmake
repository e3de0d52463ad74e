# qel7t_embed(TARGET NAMESPACE ns NAME symbol FILE path): compiles a file into TARGET as
# `extern const std::span<const std::uint8_t> ns::symbol`, regenerated when the file
# changes, so the program reads no asset file at run time. The header that declares the
# symbol is the library's own.
set(QEL7T_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(qel7t_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE;NAME;FILE" "" ${ARGN})
  get_filename_component(input ${ARG_FILE} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embed/${ARG_NAME}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DEMBED_INPUT=${input} -DEMBED_OUTPUT=${output}
            -DEMBED_NAMESPACE=${ARG_NAMESPACE} -DEMBED_NAME=${ARG_NAME} -P ${QEL7T_EMBED_SCRIPT}
    DEPENDS ${input} ${QEL7T_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# Script mode: writes the byte array.
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_INPUT)
  file(READ ${EMBED_INPUT} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size EQUAL 0)
    message(FATAL_ERROR "${EMBED_INPUT} is empty: nothing to embed")
  endif()
  # Sixteen bytes a line keep the generated file readable (CMake regexes have no {n}).
  string(REPEAT "[0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE ${EMBED_OUTPUT}.tmp
    "// Generated from ${EMBED_INPUT}; do not edit.\n"
    "#include <cstdint>\n#include <span>\n\n"
    "namespace ${EMBED_NAMESPACE} {\n\n"
    "namespace {\nalignas(16) const std::uint8_t DATA[${size}] = {\n${bytes}\n};\n}  // namespace\n\n"
    "extern const std::span<const std::uint8_t> ${EMBED_NAME};\n"
    "const std::span<const std::uint8_t> ${EMBED_NAME}{DATA, ${size}};\n\n"
    "}  // namespace ${EMBED_NAMESPACE}\n")
  file(RENAME ${EMBED_OUTPUT}.tmp ${EMBED_OUTPUT})
endif()
