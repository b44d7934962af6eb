# tv_embed_resources(<target> [SYMBOL <name>] [STRINGS <file>...] [RESOURCES <kind> <id> <file> ...])
#
# Compiles resource files into the target: a program's own resources (FindResourceW with a null module, the string
# table of LoadStringW), or, with SYMBOL, a table of that C name for a built-in module to attach
# (standin::AttachResources). Kinds: PNG, BITMAP (.bmp), ICON (.ico), CURSOR (.cur), DIALOG (a dialog source, see
# platform/include/winapi/resource.h), RCDATA, MANIFEST, HTML, or any other name or #number for a type of that
# name or number holding the file as it is. Ids are numbers or names. STRINGS files hold the string table, one
# string a line: <number> "<text>" (escapes \\ \" \n \t \r \uXXXX; '#' starts a comment line).
function(tv_embed_resources target)
  cmake_parse_arguments(ARG "" "SYMBOL" "STRINGS;RESOURCES" ${ARGN})
  if(NOT ARG_SYMBOL)
    set(ARG_SYMBOL tv_program_resources)
  endif()
  set(list_text "")
  set(inputs "")
  foreach(file IN LISTS ARG_STRINGS)
    get_filename_component(path "${file}" ABSOLUTE)
    string(APPEND list_text "STRINGS\t-\t${path}\n")
    list(APPEND inputs "${path}")
  endforeach()
  list(LENGTH ARG_RESOURCES count)
  math(EXPR rest "${count} % 3")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "tv_embed_resources(${target}): RESOURCES takes <kind> <id> <file> triples")
  endif()
  set(index 0)
  while(index LESS count)
    math(EXPR id_index "${index} + 1")
    math(EXPR file_index "${index} + 2")
    list(GET ARG_RESOURCES ${index} kind)
    list(GET ARG_RESOURCES ${id_index} id)
    list(GET ARG_RESOURCES ${file_index} file)
    get_filename_component(path "${file}" ABSOLUTE)
    string(APPEND list_text "${kind}\t${id}\t${path}\n")
    list(APPEND inputs "${path}")
    math(EXPR index "${index} + 3")
  endwhile()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_${ARG_SYMBOL}")
  file(CONFIGURE OUTPUT "${base}.txt" CONTENT "${list_text}")
  add_custom_command(OUTPUT "${base}.cpp"
    COMMAND tv_rescomp "${base}.txt" "${base}.cpp" ${ARG_SYMBOL}
    DEPENDS tv_rescomp "${base}.txt" ${inputs}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${base}.cpp")
  set_property(SOURCE "${base}.cpp" APPEND PROPERTY INCLUDE_DIRECTORIES "${CMAKE_SOURCE_DIR}/platform/include")
endfunction()
